// The program's rooms depend one way: a folder of app/ that includes a header of another folder must not be
// included back by it, directly or through others. A circle means two rooms can only be understood, built
// and changed together.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct IncludeGraph {
    // folder -> folder it includes from -> one including file and header, to name in a failure.
    std::map<std::string, std::map<std::string, std::string>> edges;
};

bool IsSource(const fs::path& p) {
    return p.extension() == ".h" || p.extension() == ".cpp";
}

// Quoted includes without a folder are the program's own headers; "plat/...", "ui/..." and the like are
// other deliverables'. A header found beside the including file wins, as it does for the compiler.
IncludeGraph ScanIncludes(const fs::path& root) {
    std::map<std::string, std::vector<fs::path>> byName;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
        files.push_back(entry.path());
        byName[entry.path().filename().string()].push_back(entry.path());
    }
    const std::regex include(R"(^\s*#\s*include\s*"([^"/]+)\")");
    IncludeGraph graph;
    for (const fs::path& file : files) {
        const std::string from = fs::relative(file.parent_path(), root).generic_string();
        std::ifstream in(file);
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, m, include)) continue;
            const std::string name = m[1];
            fs::path target = file.parent_path() / name;
            if (!fs::exists(target)) {
                auto found = byName.find(name);
                if (found == byName.end() || found->second.size() != 1) continue;
                target = found->second.front();
            }
            const std::string to = fs::relative(target.parent_path(), root).generic_string();
            if (to != from) graph.edges[from].emplace(to, file.filename().string() + " -> " + name);
        }
    }
    return graph;
}

// The strongly connected sets of two or more folders (Tarjan).
std::vector<std::set<std::string>> Circles(const IncludeGraph& graph) {
    std::map<std::string, int> index, low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::set<std::string>> circles;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        onStack.insert(v);
        if (auto out = graph.edges.find(v); out != graph.edges.end()) {
            for (const auto& [w, via] : out->second) {
                if (!index.count(w)) {
                    visit(w);
                    low[v] = std::min(low[v], low[w]);
                } else if (onStack.count(w)) {
                    low[v] = std::min(low[v], index[w]);
                }
            }
        }
        if (low[v] != index[v]) return;
        std::set<std::string> component;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            onStack.erase(w);
            component.insert(w);
        } while (w != v);
        if (component.size() > 1) circles.push_back(component);
    };
    for (const auto& [v, out] : graph.edges)
        if (!index.count(v)) visit(v);
    return circles;
}

std::string Describe(const IncludeGraph& graph, const std::set<std::string>& circle) {
    std::string text;
    for (const std::string& from : circle) {
        for (const auto& [to, via] : graph.edges.at(from))
            if (circle.count(to)) text += "  " + from + " -> " + to + " (" + via + ")\n";
    }
    return text;
}

}  // namespace

TEST(IncludeCircles, TheScanFindsACircleItIsShown) {
    const fs::path root = fs::temp_directory_path() / ("lumo-include-scan-" + std::to_string(::getpid()));
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    fs::create_directories(root / "c");
    std::ofstream(root / "a" / "A.h") << "#include \"B.h\"\n";
    std::ofstream(root / "b" / "B.h") << "#include \"plat/Types.h\"\n";
    std::ofstream(root / "b" / "B.cpp") << "#include \"B.h\"\n#include \"C.h\"\n";
    std::ofstream(root / "c" / "C.h") << "  #include \"A.h\"\n";
    const IncludeGraph graph = ScanIncludes(root);
    const auto circles = Circles(graph);
    fs::remove_all(root);
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_EQ(circles[0], (std::set<std::string>{"a", "b", "c"}));
    EXPECT_NE(Describe(graph, circles[0]).find("b -> c (B.cpp -> C.h)"), std::string::npos);
}

TEST(IncludeCircles, NoneBetweenTheProgramsRooms) {
    const IncludeGraph graph = ScanIncludes(LUMO_TEST_SOURCE_DIR);
    for (const auto& circle : Circles(graph))
        ADD_FAILURE() << "include circle between app folders:\n" << Describe(graph, circle);
}

TEST(IncludeCircles, TheSkeletonIncludesNoRoomAboveIt) {
    // The composition root (program/) wires these rooms into the skeleton; the skeleton names none of them.
    const IncludeGraph graph = ScanIncludes(LUMO_TEST_SOURCE_DIR);
    const auto out = graph.edges.find("core");
    if (out == graph.edges.end()) return;
    for (const std::string room : {"commands", "dialogs", "tracedialogs", "views", "program", "script"}) {
        if (auto edge = out->second.find(room); edge != out->second.end()) {
            ADD_FAILURE() << "core includes " << room << " (" << edge->second << ")";
        }
    }
}
