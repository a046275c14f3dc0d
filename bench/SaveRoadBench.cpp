// The save road of a big mesh against meshoptimizer, side by side in one run.
//
// The mesh is a torus of U x 500 quads cut into triangles (1,000,000 triangles
// and 500,000 distinct vertices for U = 1000), given as a triangle soup: every
// triangle has its own three corners (position, normal, texture coordinates,
// float32), and the triangles come in a shuffled order. Everything is made
// here from fixed seeds, so every run sees the same corners.
//
// Each case runs in a child process of its own, so that its time and memory
// figures stay apart:
// - meshoptimizer: meshopt_generateVertexRemap over the corners (36 bytes
//   each, the layout the model keeps), the remap of indices and vertices, and
//   meshopt_optimizeVertexCache: the work the save's mesh passes do;
// - the mesh passes of the save road called directly, stage by stage (weld,
//   duplicate vertices, vertex cache, writer);
// - the whole road through the module under interpreter 3.11: numpy arrays
//   into a BaseBlock and a PBRNode, Model.addRenderNode, Model.save with every
//   pass on; with the resident size just before save and its peak during save.
// Every case runs three times, one round after another, and the best time
// counts (the machines are shared and noisy). Then the scaling of the road at
// 250K, 500K, 1M and 2M triangles, as one mesh and spread over 1,000 render
// nodes, with its stages at each size, and the weld of hostile meshes:
// vertices that share one position (or have NaN or infinite positions) but
// carry distinct texture coordinates.
//
// Usage: bench_save_road [--quick | --scaling] [--hostile N,N,...]
//   --quick      only the 1M-triangle comparison (no scaling table)
//   --scaling    only the scaling table
//   --hostile    vertex counts of the hostile meshes (default 100000,1000000)

#include "BenchModel.h"
#include "ClassRegistry.h"
#include "PropertiesSet.h"
#include "Vertices.h"
#include "io/ClassWriter.h"
#include "nodes/Node.h"
#include "nodes/RenderNode.h"
#include "nodes/RootNode.h"
#include "utils/MeshPasses.h"
#include "utils/ModelUtils.h"

#include <meshoptimizer.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- memory -----------------------------------------------------------------

// A field of /proc/self/status in MiB (VmRSS: resident now; VmHWM: peak).
double statusMiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line[length] == ':')
            return std::strtod(line.c_str() + length + 1, nullptr) / 1024.0;
    return 0.0;
}

// Lets VmHWM start again from the resident size now.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

constexpr double MiB = 1024.0 * 1024.0;

// Rounds of every timed case; the best time counts.
constexpr int ROUNDS = 3;
// Rounds of the scaling table.
constexpr int SCALING_ROUNDS = 5;

// ---- the mesh -----------------------------------------------------------------

struct Corners {
    std::vector<float> positions; // x, y, z
    std::vector<float> normals;   // x, y, z
    std::vector<float> uvs;       // u, v
    size_t count = 0;
    // Floats per vertex as the model keeps them: a position of 4, a normal of
    // 3, texture coordinates of 2.
    static constexpr size_t MODEL_FLOATS = 9;
    size_t modelBytes() const { return count * MODEL_FLOATS * sizeof(float); }
};

// The shuffled torus of `triangles` triangles (a multiple of 1,000).
Corners makeTorus(uint32_t triangles)
{
    const uint32_t ringSteps = triangles / 1000; // around the main ring
    const uint32_t tubeSteps = 500;              // around the tube
    const uint32_t quads = ringSteps * tubeSteps;

    struct Vertex {
        float p[3], n[3], t[2];
    };
    std::vector<Vertex> grid(quads);
    for (uint32_t i = 0; i < ringSteps; ++i)
        for (uint32_t j = 0; j < tubeSteps; ++j) {
            const double u = 2.0 * M_PI * i / ringSteps;
            const double v = 2.0 * M_PI * j / tubeSteps;
            const double n[3] = {std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v)};
            Vertex& g = grid[size_t(i) * tubeSteps + j];
            for (int a = 0; a < 3; ++a)
                g.n[a] = float(n[a]);
            g.p[0] = float(std::cos(u) + 0.3 * n[0]);
            g.p[1] = float(std::sin(u) + 0.3 * n[1]);
            g.p[2] = float(0.3 * n[2]);
            g.t[0] = float(i) / float(ringSteps);
            g.t[1] = float(j) / float(tubeSteps);
        }

    // Fisher-Yates over the triangles with a fixed generator.
    std::vector<uint32_t> order(size_t(quads) * 2);
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::mt19937_64 random(20240611);
    for (size_t i = order.size() - 1; i > 0; --i)
        std::swap(order[i], order[random() % (i + 1)]);

    Corners c;
    c.count = order.size() * 3;
    c.positions.reserve(c.count * 3);
    c.normals.reserve(c.count * 3);
    c.uvs.reserve(c.count * 2);
    for (uint32_t triangle : order) {
        const uint32_t quad = triangle / 2;
        const uint32_t i = quad / tubeSteps;
        const uint32_t j = quad % tubeSteps;
        const uint32_t i1 = (i + 1) % ringSteps;
        const uint32_t j1 = (j + 1) % tubeSteps;
        const uint32_t corners[2][3][2] = {{{i, j}, {i1, j}, {i, j1}}, {{i1, j}, {i1, j1}, {i, j1}}};
        for (const auto& at : corners[triangle % 2]) {
            const Vertex& g = grid[size_t(at[0]) * tubeSteps + at[1]];
            c.positions.insert(c.positions.end(), g.p, g.p + 3);
            c.normals.insert(c.normals.end(), g.n, g.n + 3);
            c.uvs.insert(c.uvs.end(), g.t, g.t + 2);
        }
    }
    return c;
}

// The corners interleaved as the model keeps them: x, y, z, 0, normal, uv.
std::vector<float> modelLayout(const Corners& c)
{
    std::vector<float> out(c.count * Corners::MODEL_FLOATS);
    for (size_t v = 0; v < c.count; ++v) {
        float* o = out.data() + v * Corners::MODEL_FLOATS;
        std::memcpy(o, &c.positions[v * 3], 3 * sizeof(float));
        o[3] = 0.0f;
        std::memcpy(o + 4, &c.normals[v * 3], 3 * sizeof(float));
        std::memcpy(o + 7, &c.uvs[v * 2], 2 * sizeof(float));
    }
    return out;
}

// A root node with one render node holding corners [first, first + count) of c,
// unindexed (index i names corner i), as a PBR node's build leaves it.
model::RootNodePtr makeModel(const Corners& c)
{
    model::ClassRegistry& registry = model::ClassRegistry::instance();
    const auto [root, transform, material] = bench::makeMeshModel();
    material->setMaterialName("def_material");

    model::RenderNodePtr node = model::createRenderNode(registry);
    node->setMaterial(model::PropertiesSetPtr(material));
    node->setParent(0, transform);
    model::Vertices& vertices = node->getVertices();
    auto& position = vertices.addAttribute(model::POSITION0, 4).data;
    position.resize(c.count * 4);
    for (size_t v = 0; v < c.count; ++v) {
        std::memcpy(&position[v * 4], &c.positions[v * 3], 3 * sizeof(float));
        position[v * 4 + 3] = 0.0f;
    }
    vertices.addAttribute(model::NORMAL0, 3).data.assign(c.normals.begin(), c.normals.end());
    vertices.addAttribute(model::TEXCOORD0, 2).data.assign(c.uvs.begin(), c.uvs.end());
    auto& indices = node->getIndices().indices;
    indices.resize(c.count);
    for (uint32_t i = 0; i < c.count; ++i)
        indices[i] = i;
    root->addRenderNode(node);
    return root;
}

// ---- child processes ------------------------------------------------------------

// Runs body in a child process; its figures come back through a pipe as
// doubles. Answers false when the child failed.
bool inChild(const std::function<std::vector<double>()>& body, std::vector<double>& figures)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const std::vector<double> out = body();
        const size_t bytes = out.size() * sizeof(double);
        if (write(fds[1], out.data(), bytes) != ssize_t(bytes))
            _exit(2);
        std::fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    figures.clear();
    double value;
    while (read(fds[0], &value, sizeof value) == ssize_t(sizeof value))
        figures.push_back(value);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- meshoptimizer ----------------------------------------------------------------

struct MeshoptTimes {
    double remap = 0;       // meshopt_generateVertexRemap
    double remapBuffers = 0; // meshopt_remapIndexBuffer + meshopt_remapVertexBuffer
    double cache = 0;       // meshopt_optimizeVertexCache
    double total() const { return remap + remapBuffers + cache; }
};

MeshoptTimes runMeshopt(const Corners& c)
{
    const std::vector<float> vertices = modelLayout(c);
    const size_t stride = Corners::MODEL_FLOATS * sizeof(float);
    MeshoptTimes t;
    std::vector<unsigned int> remap(c.count);
    auto start = Clock::now();
    const size_t unique = meshopt_generateVertexRemap(remap.data(), nullptr, c.count, vertices.data(), c.count, stride);
    t.remap = secondsSince(start);

    start = Clock::now();
    std::vector<unsigned int> indices(c.count);
    meshopt_remapIndexBuffer(indices.data(), nullptr, c.count, remap.data());
    std::vector<float> welded(unique * Corners::MODEL_FLOATS);
    meshopt_remapVertexBuffer(welded.data(), vertices.data(), c.count, stride, remap.data());
    t.remapBuffers = secondsSince(start);

    start = Clock::now();
    std::vector<unsigned int> ordered(c.count);
    meshopt_optimizeVertexCache(ordered.data(), indices.data(), c.count, unique);
    t.cache = secondsSince(start);
    return t;
}

// ---- the mesh passes, stage by stage ------------------------------------------------

struct PassTimes {
    double prepare = 0; // two-sided meshes and zero normals
    double weld = 0;
    double duplicates = 0;
    double cache = 0;
    double writer = 0;
    double weldedVertices = 0;
};

PassTimes runPasses(const Corners& c)
{
    model::RootNodePtr root = makeModel(c);
    PassTimes t;
    auto start = Clock::now();
    model::makeTwoSidedMeshes(*root);
    model::fixZeroNormals(*root);
    t.prepare = secondsSince(start);

    start = Clock::now();
    model::weldMeshVertices(root.get(), model::WELD_EPSILON);
    t.weld = secondsSince(start);
    t.weldedVertices = root->getRenderNodes().empty()
                           ? 0
                           : static_cast<model::RenderNode&>(*root->getRenderNodes()[0]).getVertices().getVertexCount();

    start = Clock::now();
    model::removeDuplicateVertices(root.get());
    t.duplicates = secondsSince(start);

    start = Clock::now();
    model::optimizeVertexCache(root.get());
    t.cache = secondsSince(start);

    root->setBoundingBox(model::calcBoundingBox(*root));
    root->setUserBox(root->getBoundingBox());
    start = Clock::now();
    zu::vector<uint8_t> bytes;
    model::createClassWriter(10)->write(*root, bytes);
    t.writer = secondsSince(start);
    return t;
}

// ---- the road through the module ------------------------------------------------------

struct RoadFigures {
    double arrays = 0;   // numpy arrays into blocks and nodes
    double add = 0;      // Model.addRenderNode
    double save = 0;     // Model.save
    double beforeSave = 0; // resident MiB just before save
    double peakSave = 0;   // peak resident MiB during save
    double fileBytes = 0;
    double total() const { return arrays + add + save; }
};

py::array_t<float> floatArray(const float* data, size_t count)
{
    return py::array_t<float>(py::ssize_t(count), data);
}

// The whole road under the embedded interpreter, with the corners spread over
// `nodes` render nodes (consecutive runs of triangles).
RoadFigures runRoad(const Corners& c, uint32_t nodes, const char* path)
{
    py::scoped_interpreter interpreter;
    py::module_::import("sys").attr("path").attr("insert")(0, PYVKM_MODULE_DIR);
    py::module_ np = py::module_::import("numpy");
    py::module_ pyvkm = py::module_::import("pyvkm_311");
    RoadFigures f;

    py::object model = pyvkm.attr("Model")();
    const size_t triangles = c.count / 3;
    std::vector<py::object> scriptNodes;
    {
        // The script's arrays: made before the clock starts, as a script
        // would have them from its own source.
        std::vector<py::array_t<float>> positions, normals, uvs;
        std::vector<py::array_t<uint32_t>> indices;
        for (uint32_t n = 0; n < nodes; ++n) {
            const size_t first = triangles * n / nodes * 3;
            const size_t count = triangles * (n + 1) / nodes * 3 - first;
            positions.push_back(floatArray(&c.positions[first * 3], count * 3));
            normals.push_back(floatArray(&c.normals[first * 3], count * 3));
            uvs.push_back(floatArray(&c.uvs[first * 2], count * 2));
            py::array_t<uint32_t> list{py::ssize_t(count)};
            auto* out = list.mutable_data();
            for (size_t i = 0; i < count; ++i)
                out[i] = uint32_t(i);
            indices.push_back(list);
        }

        auto start = Clock::now();
        for (uint32_t n = 0; n < nodes; ++n) {
            py::object block = pyvkm.attr("BaseBlock")();
            block.attr("setPositions")(positions[n]);
            block.attr("setNormals")(normals[n]);
            block.attr("setAlbedoMapUV")(uvs[n]);
            block.attr("setAlbedoMap")("Rock.dds");
            py::object node = pyvkm.attr("PBRNode")("mesh", "stone");
            node.attr("addBlock")(block);
            node.attr("setIndices")(indices[n]);
            node.attr("setControlNode")(model.attr("getRootTransform")());
            scriptNodes.push_back(node);
        }
        f.arrays = secondsSince(start);
    }

    auto start = Clock::now();
    for (const py::object& node : scriptNodes)
        if (!model.attr("addRenderNode")(node).cast<std::string>().empty())
            std::abort();
    f.add = secondsSince(start);

    f.beforeSave = statusMiB("VmRSS");
    resetPeak();
    start = Clock::now();
    const std::string message = model.attr("save")(path, 10).cast<std::string>();
    f.save = secondsSince(start);
    f.peakSave = statusMiB("VmHWM");
    if (!message.empty()) {
        std::fprintf(stderr, "save: %s\n", message.c_str());
        std::abort();
    }
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    f.fileBytes = double(file.tellg());
    std::remove(path);
    return f;
}

// ---- hostile meshes ----------------------------------------------------------------------

// n vertices (a triangle list naming each once) whose positions cannot tell
// them apart, with distinct texture coordinates on a 1e-3 grid.
model::RootNodePtr makeHostile(uint32_t n, float position)
{
    Corners c;
    c.count = n;
    c.positions.assign(size_t(n) * 3, position);
    c.normals.resize(size_t(n) * 3);
    c.uvs.resize(size_t(n) * 2);
    for (uint32_t i = 0; i < n; ++i) {
        c.normals[i * 3 + 2] = 1.0f;
        c.uvs[i * 2] = float(i % 1000) * 1e-3f;
        c.uvs[i * 2 + 1] = float(i / 1000) * 1e-3f;
    }
    return makeModel(c);
}

// best[i] := the least of best[i] and figures[i]; an empty best takes
// the figures.
void keepLeast(std::vector<double>& best, const std::vector<double>& figures)
{
    if (best.empty())
        best = figures;
    for (size_t i = 0; i < best.size() && i < figures.size(); ++i)
        best[i] = std::min(best[i], figures[i]);
}

void printRatio(const char* what, double value, double limit)
{
    std::printf("  %-58s %6.2f   (goal <= %.2f: %s)\n", what, value, limit, value <= limit ? "met" : "NOT MET");
}

} // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    bool scalingOnly = false;
    std::vector<uint32_t> hostileSizes = {100000, 1000000};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--scaling") == 0) {
            scalingOnly = true;
        } else if (std::strcmp(argv[i], "--hostile") == 0 && i + 1 < argc) {
            hostileSizes.clear();
            for (char* p = argv[++i]; *p;) {
                hostileSizes.push_back(uint32_t(std::strtoul(p, &p, 10)));
                if (*p == ',')
                    ++p;
            }
        }
    }
    const std::string path = "/tmp/bench_save_road_" + std::to_string(getpid()) + ".vkm";
    std::vector<double> f;

    // ---- the 1M-triangle comparison ----
    const Corners torus = makeTorus(1000000);
    std::printf("torus: %zu triangles, %zu corners, vertex data %.1f MiB (36 bytes a corner)\n", torus.count / 3,
                torus.count, torus.modelBytes() / MiB);

    // The machine is shared: each figure is the best of a few rounds, the
    // cases of a round run one after another, and the memory figure is the
    // largest of the rounds.
    std::vector<double> bestMeshopt, bestPasses, bestRoad;
    double saveGrowth = 0, beforeSave = 0, peakSave = 0;
    for (int round = 0; round < (scalingOnly ? 0 : ROUNDS); ++round) {
        if (!inChild(
                [&] {
                    const MeshoptTimes t = runMeshopt(torus);
                    return std::vector<double>{t.remap, t.remapBuffers, t.cache};
                },
                f))
            return 1;
        keepLeast(bestMeshopt, f);
        if (!inChild(
                [&] {
                    const PassTimes t = runPasses(torus);
                    return std::vector<double>{t.prepare, t.weld, t.duplicates, t.cache, t.writer, t.weldedVertices};
                },
                f))
            return 1;
        keepLeast(bestPasses, f);
        if (!inChild(
                [&] {
                    const RoadFigures r = runRoad(torus, 1, path.c_str());
                    return std::vector<double>{r.arrays, r.add, r.save, r.fileBytes, r.beforeSave, r.peakSave};
                },
                f))
            return 1;
        if (f[5] - f[4] >= saveGrowth) {
            saveGrowth = f[5] - f[4];
            beforeSave = f[4];
            peakSave = f[5];
        }
        keepLeast(bestRoad, f);
    }
    if (!scalingOnly) {
        const MeshoptTimes meshopt{bestMeshopt[0], bestMeshopt[1], bestMeshopt[2]};
        const PassTimes passes{bestPasses[0], bestPasses[1], bestPasses[2],
                               bestPasses[3], bestPasses[4], bestPasses[5]};
        const RoadFigures road{bestRoad[0], bestRoad[1], bestRoad[2], beforeSave, peakSave, bestRoad[3]};
        std::printf("best of %d rounds\n", ROUNDS);
        std::printf("meshoptimizer 0.18 on the same corners:\n");
        std::printf("  meshopt_generateVertexRemap              %8.3f s\n", meshopt.remap);
        std::printf("  remap index and vertex buffers           %8.3f s\n", meshopt.remapBuffers);
        std::printf("  meshopt_optimizeVertexCache              %8.3f s\n", meshopt.cache);
        std::printf("  remap + cache pass                       %8.3f s\n", meshopt.total());

        std::printf("save-road passes called directly:\n");
        std::printf("  two-sided meshes + zero normals          %8.3f s\n", passes.prepare);
        std::printf("  weldMeshVertices                         %8.3f s   (%.0f vertices left)\n", passes.weld,
                    passes.weldedVertices);
        std::printf("  removeDuplicateVertices                  %8.3f s\n", passes.duplicates);
        std::printf("  optimizeVertexCache                      %8.3f s\n", passes.cache);
        std::printf("  writer (ClassWriter10::write)            %8.3f s\n", passes.writer);

        std::printf("whole road through the module (python 3.11):\n");
        std::printf("  numpy arrays into BaseBlock and PBRNode  %8.3f s\n", road.arrays);
        std::printf("  Model.addRenderNode                      %8.3f s\n", road.add);
        std::printf("  Model.save, every pass on                %8.3f s   (file %.1f MiB)\n", road.save,
                    road.fileBytes / MiB);
        std::printf("  whole road                               %8.3f s\n", road.total());
        std::printf("  resident before save %.1f MiB, peak during save %.1f MiB: +%.1f MiB\n", road.beforeSave,
                    road.peakSave, road.peakSave - road.beforeSave);
        std::printf("ratios:\n");
        printRatio("weldMeshVertices / meshopt_generateVertexRemap", passes.weld / meshopt.remap, 1.0);
        printRatio("Model.save / meshoptimizer remap + cache pass", road.save / meshopt.total(), 1.4);
        std::printf("  %-58s %6.2f\n", "whole road (arrays, add, save) / remap + cache pass",
                    road.total() / meshopt.total());
        printRatio("save's peak - resident before save / vertex data",
                   (road.peakSave - road.beforeSave) * MiB / double(torus.modelBytes()), 1.0);
    }

    // ---- scaling ----
    // The goal is about how the work grows with the mesh, so the sizes are
    // measured under the same conditions: every round runs every size once,
    // one after another (a burst of load from the other processes on the
    // machine then hits all sizes of a round, not one size), each case in a
    // fresh child process as above, and each figure is the best of
    // SCALING_ROUNDS rounds. Nothing is left out of a case: the road
    // figures are the same arrays-add-save road as above, every pass on.
    if (!quick) {
        const uint32_t sizes[] = {250000u, 500000u, 1000000u, 2000000u};
        constexpr size_t SIZES = std::size(sizes);
        std::vector<Corners> tori;
        for (uint32_t triangles : sizes)
            tori.push_back(triangles == 1000000 ? Corners() : makeTorus(triangles));
        auto cornersOf = [&](size_t s) -> const Corners& { return sizes[s] == 1000000 ? torus : tori[s]; };

        // Per size: meshoptimizer's remap + cache pass, save and road of one
        // node and of 1,000 nodes; then the stages: meshoptimizer's remap and
        // cache pass, and the passes' weld, duplicates, vertex cache and writer.
        std::vector<double> best[SIZES];
        // A warm-up road, not counted, brings the interpreter's, numpy's and
        // the module's files into the page cache.
        if (!inChild([&] { return std::vector<double>{runRoad(cornersOf(0), 1, path.c_str()).save}; }, f))
            return 1;
        for (int round = 0; round < SCALING_ROUNDS; ++round)
            for (size_t s = 0; s < SIZES; ++s) {
                const Corners& corners = cornersOf(s);
                if (!inChild(
                        [&] {
                            const MeshoptTimes t = runMeshopt(corners);
                            return std::vector<double>{t.remap, t.remapBuffers, t.cache};
                        },
                        f))
                    return 1;
                const MeshoptTimes meshopt{f[0], f[1], f[2]};
                std::vector<double> roundFigures{meshopt.total()};
                for (uint32_t nodes : {1u, 1000u}) {
                    if (!inChild(
                            [&] {
                                const RoadFigures r = runRoad(corners, nodes, path.c_str());
                                return std::vector<double>{r.save, r.total()};
                            },
                            f))
                        return 1;
                    roundFigures.insert(roundFigures.end(), f.begin(), f.end());
                }
                roundFigures.push_back(meshopt.remap);
                roundFigures.push_back(meshopt.cache);
                if (!inChild(
                        [&] {
                            const PassTimes t = runPasses(corners);
                            return std::vector<double>{t.weld, t.duplicates, t.cache, t.writer};
                        },
                        f))
                    return 1;
                roundFigures.insert(roundFigures.end(), f.begin(), f.end());
                keepLeast(best[s], roundFigures);
            }

        auto printTable = [&](const char* const* names, size_t first, size_t columns) {
            std::printf("  %10s", "triangles");
            for (size_t k = 0; k < columns; ++k)
                std::printf(" %14s", names[k]);
            std::printf("\n");
            for (size_t s = 0; s < SIZES; ++s) {
                std::printf("  %10u", sizes[s]);
                for (size_t k = first; k < first + columns; ++k) {
                    if (s > 0)
                        std::printf(" %7.3f %5.2fx", best[s][k], best[s][k] / best[s - 1][k]);
                    else
                        std::printf(" %7.3f       ", best[s][k]);
                }
                std::printf("\n");
            }
        };
        std::printf("scaling (seconds, best of %d interleaved rounds; ratio to the size before, goal <= 2.20x):\n",
                    SCALING_ROUNDS);
        std::printf(" the road:\n");
        const char* const road[] = {"meshopt", "save 1 node", "road 1 node", "save 1000", "road 1000"};
        printTable(road, 0, 5);
        std::printf(" its stages (meshoptimizer alone, and the save's passes called directly):\n");
        const char* const stages[] = {"meshopt remap", "meshopt cache", "weld", "duplicates", "vertex cache", "writer"};
        printTable(stages, 5, 6);
        bool met = true;
        for (size_t s = 1; s < SIZES; ++s) {
            for (size_t k = 1; k <= 4; ++k)
                met = met && best[s][k] <= 2.2 * best[s - 1][k];
            met = met && best[s][3] <= best[s][1] && best[s][4] <= best[s][2];
        }
        std::printf("  every doubling <= 2.20x, 1,000 nodes no slower than one: %s\n", met ? "met" : "NOT MET");
    }

    // ---- hostile meshes ----
    if (scalingOnly)
        return 0;
    std::printf("weld of hostile meshes (vertices with distinct texture coordinates):\n");
    const struct {
        const char* name;
        float position;
    } hostile[] = {
        {"one shared position", 0.5f},
        {"NaN positions", std::numeric_limits<float>::quiet_NaN()},
        {"infinite positions", std::numeric_limits<float>::infinity()},
    };
    for (const auto& h : hostile)
        for (uint32_t n : hostileSizes) {
            if (!inChild(
                    [&] {
                        model::RootNodePtr root = makeHostile(n, h.position);
                        const auto start = Clock::now();
                        model::weldMeshVertices(root.get(), model::WELD_EPSILON);
                        return std::vector<double>{secondsSince(start)};
                    },
                    f))
                return 1;
            std::printf("  %-22s %9u vertices %9.3f s\n", h.name, n, f[0]);
        }
    return 0;
}
