// One logger reached through the workbench's own session and link, without a window: what the
// Devices panel and the Logger panel do, driven from the command line.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/logger_session.h"
#include "logger_link.h"

namespace qm_logger::cli {

// The link with its messages kept for the command instead of shown in a popup.
class cli_link : public logger_link {
public:
    using logger_link::logger_link;
    ~cli_link() override;

    void notify(const std::string& text) override;
    void export_started(const std::vector<logger_export_job_t>& jobs) override;

    // The oldest message not yet taken.
    std::optional<std::string> take_message();
    std::vector<logger_export_job_t> started_jobs() const;

private:
    mutable std::mutex m_;
    std::deque<std::string> messages_;
    std::vector<logger_export_job_t> jobs_;
};

// The endpoints a scan covers without --device: QMDEV_BASE_DEVICES, else 127.0.0.1:47800.
std::vector<std::string> configured_endpoints();

class logger_connection {
public:
    explicit logger_connection(std::string endpoint);
    ~logger_connection();
    logger_connection(const logger_connection&) = delete;
    logger_connection& operator=(const logger_connection&) = delete;

    // Creates the library handle on the interface towards the endpoint and scans it; false
    // when nothing answers there.
    bool scan();
    const std::vector<device_entry>& devices() const { return session_->devices; }
    // Opens logger `index` of the scan without changing its settings and attaches the link.
    // False with the reason otherwise.
    bool open(int index, std::string* error);
    // The files of partition `partition` (0-based), after a fresh disk information (so the
    // partition count is current too); nullopt with the message when the search fails.
    std::optional<std::vector<file_entry>> search(int partition, std::string* error);
    // One pass of what the workbench does every frame (status poll, export and file services).
    void pump();

    cli_link& link() { return *link_; }
    const std::string& endpoint() const { return endpoint_; }

private:
    std::string endpoint_;
    std::shared_ptr<logger_session> session_;
    std::unique_ptr<cli_link> link_;
};

// "ADDR:PORT", with "/" and the identity's 16 hex digits when the endpoint serves several loggers.
std::string logger_label(const std::string& endpoint, const device_entry& entry, bool several);

}  // namespace qm_logger::cli
