// Whole-graph metadata of one control-flow graph: sorted predecessors, reachability from the
// entries, dominators (Cooper-Harvey-Kennedy over a reverse post-order from a virtual root that
// feeds every entry), and loops as back edges whose destination dominates their source.
#include "control_flow.h"

#include <algorithm>
#include <set>

namespace Zandrel {

namespace {

using Index = std::uint64_t;
using IndexLists = std::vector<std::vector<Index>>;

struct DfsFrame {
    Index node;
    std::size_t next;  // position of the next child to try
};

// Post-order of an iterative depth-first search from root; children in list order.
std::vector<Index> post_order_from(Index root, const IndexLists& succ, std::vector<bool>& visited) {
    std::vector<Index> post;
    std::vector<DfsFrame> stack{{root, 0}};
    visited[root] = true;
    while (!stack.empty()) {
        DfsFrame& top = stack.back();
        if (top.next < succ[top.node].size()) {
            const Index child = succ[top.node][top.next++];
            if (!visited[child]) {
                visited[child] = true;
                stack.push_back({child, 0});
            }
            continue;
        }
        post.push_back(top.node);
        stack.pop_back();
    }
    return post;
}

// Immediate dominators over the RPO; nodes the search never reached stay `undefined`.
std::vector<Index> immediate_dominators(const std::vector<Index>& rpo,
                                        const std::vector<Index>& rpo_number,
                                        const IndexLists& pred, Index root, Index undefined) {
    std::vector<Index> idom(rpo_number.size(), undefined);
    idom[root] = root;
    if (rpo.size() <= 1) return idom;
    bool changed = true;
    while (changed) {
        changed = false;
        for (std::size_t pos = 1; pos < rpo.size(); ++pos) {
            const Index b = rpo[pos];
            Index updated = undefined;
            for (Index p : pred[b]) {
                if (idom[p] == undefined) continue;
                if (updated == undefined) {
                    updated = p;
                    continue;
                }
                Index finger = p;
                while (finger != updated) {
                    while (rpo_number[updated] > rpo_number[finger]) updated = idom[updated];
                    while (rpo_number[finger] > rpo_number[updated]) finger = idom[finger];
                }
            }
            if (idom[b] != updated) {
                idom[b] = updated;
                changed = true;
            }
        }
    }
    return idom;
}

}  // namespace

void rebuild_control_flow_metadata(ControlFlowGraph& graph,
                                   const std::vector<std::uint32_t>& entries) {
    graph.loops.clear();
    graph.loop_count = 0;

    std::map<std::uint32_t, Index> index_of;
    std::vector<std::uint32_t> start_of;
    for (auto& [start, block] : graph.blocks) {
        index_of.emplace(start, start_of.size());
        start_of.push_back(start);
        block.predecessors.clear();
        block.is_loop_header = false;
        block.is_reachable = false;
    }
    const Index n = start_of.size();
    const Index root = n;           // virtual root feeding every entry
    const Index undefined = n + 1;  // "no number" / "no dominator"

    IndexLists succ(n + 1);
    IndexLists pred(n + 1);
    for (Index i = 0; i < n; ++i) {
        for (const std::uint32_t address : graph.blocks.at(start_of[i]).successors) {
            const auto found = index_of.find(address);
            if (found == index_of.end())
                continue;  // edges into removed blocks stay listed but take no part
            succ[i].push_back(found->second);
            pred[found->second].push_back(i);
        }
    }
    for (Index k = 0; k < n; ++k) {
        auto& list = pred[k];
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        auto& block = graph.blocks.at(start_of[k]);
        for (Index p : list) block.predecessors.push_back(start_of[p]);
    }

    std::set<Index> entry_set;
    if (const auto found = index_of.find(graph.start); found != index_of.end())
        entry_set.insert(found->second);
    for (Index i = 0; i < n; ++i)
        if (graph.blocks.at(start_of[i]).is_entry) entry_set.insert(i);
    for (const std::uint32_t address : entries)
        if (const auto found = index_of.find(address); found != index_of.end())
            entry_set.insert(found->second);
    for (Index e : entry_set) {
        succ[root].push_back(e);
        pred[e].push_back(root);
    }

    std::vector<bool> visited(n + 1, false);
    std::vector<Index> rpo = post_order_from(root, succ, visited);
    std::reverse(rpo.begin(), rpo.end());
    std::vector<Index> rpo_number(n + 1, undefined);
    for (std::size_t pos = 0; pos < rpo.size(); ++pos) rpo_number[rpo[pos]] = pos;

    const std::vector<Index> idom = immediate_dominators(rpo, rpo_number, pred, root, undefined);

    IndexLists children(n + 1);
    for (Index k = 0; k < n; ++k) {
        graph.blocks.at(start_of[k]).is_reachable = visited[k];
        if (visited[k]) children[idom[k]].push_back(k);
    }

    // Pre/post numbers of the dominator tree: a dominates b exactly when b's interval nests in a's.
    std::vector<Index> pre(n + 1, 0);
    std::vector<Index> post(n + 1, 0);
    Index counter = 1;
    std::vector<DfsFrame> stack{{root, 0}};
    while (!stack.empty()) {
        DfsFrame& top = stack.back();
        const Index value = counter++;
        if (top.next < children[top.node].size()) {
            const Index child = children[top.node][top.next++];
            pre[child] = value;
            stack.push_back({child, 0});
        } else {
            post[top.node] = value;
            stack.pop_back();
        }
    }
    const auto dominates = [&](Index a, Index b) { return pre[a] <= pre[b] && post[b] <= post[a]; };

    for (Index i = 0; i < n; ++i) {
        if (!visited[i]) continue;
        for (Index h : succ[i]) {
            if (!dominates(h, i)) continue;
            graph.loops.emplace_back(start_of[h], start_of[i]);
            graph.blocks.at(start_of[h]).is_loop_header = true;
        }
    }
    std::sort(graph.loops.begin(), graph.loops.end());
    graph.loops.erase(std::unique(graph.loops.begin(), graph.loops.end()), graph.loops.end());
    graph.loop_count = static_cast<std::uint32_t>(graph.loops.size());
}

}  // namespace Zandrel
