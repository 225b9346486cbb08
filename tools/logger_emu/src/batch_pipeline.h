#pragma once
// Generates a file's frames as ready-to-send frames messages on several threads, handing the
// batches out strictly in order. Memory stays bounded: a batch is only generated once its
// slot has been sent.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "logger_gen.h"

namespace qm_emu {

class batch_pipeline {
public:
    struct batch {
        std::vector<uint8_t> bytes;  // one or more complete frames messages
        size_t length = 0;
        uint32_t frames = 0;
    };

    // Frames [0, end) of `recipe`, `per_batch` frames per batch.
    batch_pipeline(const file_recipe& recipe, uint64_t end, uint32_t per_batch, unsigned workers);
    ~batch_pipeline();
    batch_pipeline(const batch_pipeline&) = delete;
    batch_pipeline& operator=(const batch_pipeline&) = delete;

    // The next batch in order, valid until the next call; nullptr after the last one.
    const batch* next();

private:
    struct slot {
        batch b;
        uint64_t index = 0;
        bool ready = false;
    };
    void work(unsigned w);
    void generate(uint64_t index, batch& out);

    file_recipe recipe_;
    uint64_t end_;
    uint32_t per_batch_;
    uint64_t batches_;
    unsigned workers_;
    std::vector<slot> slots_;
    std::mutex mu_;
    std::condition_variable cv_;
    uint64_t handed_ = 0;   // batches handed out so far
    bool holding_ = false;  // the caller holds batch handed_ - 1
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace qm_emu
