#pragma once
// The demo's node graph: Input (value) -> Multiply (x factor) -> Output. One graph per process,
// shared by every demo window; only "Reset graph" clears it.
#include <vector>

namespace qm_nodes {
struct editor_context;
}

namespace qm_gui_demo_graph {

// Attribute ids: node 1 "Input" (static 1001, output 101), node 2 "Multiply" (input 201,
// static 2001, output 202), node 3 "Output" (input 301).
inline constexpr int input_value_out = 101;
inline constexpr int multiply_in = 201;
inline constexpr int multiply_out = 202;
inline constexpr int output_in = 301;

struct link {
    int id;
    int start;  // an output attribute
    int end;    // an input attribute
};

struct graph {
    float input_value = 0.25f;
    float factor = 2.0f;
    std::vector<link> links;
    int next_link_id = 1;
    bool positions_placed = false;
    bool style_applied = false;
    qm_nodes::editor_context* editor = nullptr;  // created on first use, never freed
};

graph& shared_graph();

// A link the user dragged between attributes a and b (either way round). Only an output
// joined to an input it accepts is kept (201 takes 101; 301 takes 101 or 202); it replaces
// every link at that input. True when accepted.
bool connect(graph& g, int a, int b);
void remove_link(graph& g, int link_id);
// Links cleared, ids restart at 1, the nodes go back to their places.
void reset(graph& g);

struct values {
    float multiply_in;
    float multiply_out;
    float output_in;
};
values evaluate(const graph& g);

// The graph's part of a demo window: the reset button, its hint and the editor.
void draw(graph& g);

}  // namespace qm_gui_demo_graph
