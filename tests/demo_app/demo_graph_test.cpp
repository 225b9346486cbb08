/*
 * Checks the demo's graph and plot calculations without opening a window. Drags are replayed
 * through connect, and then either the links kept or the values worked out from them are compared.
 * The plot is computed at both ends of the slider's range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "demo_graph.h"
#include "demo_plot.h"

namespace dg = qm_gui_demo_graph;

namespace {

std::vector<std::pair<int, int>> pairs(const dg::graph& g) {
    std::vector<std::pair<int, int>> out;
    for (const auto& l : g.links) out.emplace_back(l.start, l.end);
    return out;
}

TEST(demo_graph, which_links_are_kept) {
    using links = std::vector<std::pair<int, int>>;
    struct step {
        int a, b;
        bool accepted;
        links after;
    };
    // One script of user drags over one graph.
    const step script[] = {
        {101, 201, true, {{101, 201}}},
        {301, 202, true, {{101, 201}, {202, 301}}},    // dragged from the input end
        {202, 201, false, {{101, 201}, {202, 301}}},   // 201 takes only 101
        {201, 301, false, {{101, 201}, {202, 301}}},   // two inputs
        {101, 202, false, {{101, 201}, {202, 301}}},   // two outputs
        {1001, 201, false, {{101, 201}, {202, 301}}},  // a static attribute
        {101, 301, true, {{101, 201}, {101, 301}}},    // replaces the older link at 301
        {101, 201, true, {{101, 301}, {101, 201}}},    // the same link again replaces itself
    };
    // One graph lives through the whole script, so a row's expected links depend on the rows
    // before it.
    dg::graph g;
    for (const step& s : script) {
        EXPECT_EQ(dg::connect(g, s.a, s.b), s.accepted) << s.a << "->" << s.b;
        EXPECT_EQ(pairs(g), s.after) << s.a << "->" << s.b;
    }
    // Four accepted drags used ids 1 to 4. A replacement takes a new id, a refused drag takes
    // none.
    EXPECT_EQ(g.next_link_id, 5);
    // Ids stay with their links when a removal shifts the indexes.
    const int second = g.links[1].id;
    dg::remove_link(g, g.links[0].id);
    ASSERT_EQ(g.links.size(), 1u);
    EXPECT_EQ(g.links[0].id, second);

    g.positions_placed = true;
    dg::reset(g);
    EXPECT_TRUE(g.links.empty());
    EXPECT_EQ(g.next_link_id, 1);
    EXPECT_FALSE(g.positions_placed);
}

TEST(demo_graph, values_follow_the_links) {
    struct c {
        std::vector<std::pair<int, int>> drags;
        float multiply_in, multiply_out, output_in;
    };
    // The source gives 0.25 and Multiply doubles it, so the full chain ends at 0.5, while a direct
    // link to 301 carries 0.25.
    const c cases[] = {
        {{}, 0.0f, 0.0f, 0.0f},
        {{{101, 201}}, 0.25f, 0.5f, 0.0f},
        {{{101, 201}, {202, 301}}, 0.25f, 0.5f, 0.5f},
        {{{202, 301}}, 0.0f, 0.0f, 0.0f},  // nothing feeds Multiply
        {{{101, 301}}, 0.0f, 0.0f, 0.25f},
    };
    for (const c& k : cases) {
        dg::graph g;
        for (const auto& [a, b] : k.drags) dg::connect(g, a, b);
        const dg::values v = dg::evaluate(g);
        EXPECT_FLOAT_EQ(v.multiply_in, k.multiply_in);
        EXPECT_FLOAT_EQ(v.multiply_out, k.multiply_out);
        EXPECT_FLOAT_EQ(v.output_in, k.output_in);
    }
}

TEST(demo_plot, curve_follows_the_slider) {
    qm_gui_demo_plot::data d;
    qm_gui_demo_plot::compute(d, 0.0f);
    // Points are 0.01 apart, so x[157] is 1.57, close to pi/2, where the sine is almost 1. At
    // slider 1 the factor is 10.
    EXPECT_FLOAT_EQ(d.x[999], 9.99f);
    EXPECT_NEAR(d.y[157], 1.0f, 1e-4);
    qm_gui_demo_plot::compute(d, 1.0f);
    EXPECT_NEAR(d.y[157], std::sin(10.0f * 1.57f), 1e-5);
}

}  // namespace
