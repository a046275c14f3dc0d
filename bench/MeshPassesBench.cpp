// Times the mesh passes of the save road (weld, duplicate vertices, vertex
// cache) on one mesh of 1,000,000 triangles and on 1,000 meshes of 1,000
// triangles, with the peak memory of each case, and compares the whole
// sequence with meshoptimizer's vertex-cache optimisation alone on the same
// indices.
//
// Each mesh is a grid of quads cut into triangles and written out as an
// exporter writes a triangle soup: every triangle has its own three vertices
// (position of 4 floats, normal of 3, texture coordinates of 2), half of them
// moved by up to 3e-6 so that the weld, not an exact comparison, has to find
// them; the triangles come in a shuffled order. Each case runs in a child
// process of its own so that the peak memory figures stay apart.
//
// Usage: bench_mesh_passes [big|small]   (both cases when none is named)

#include "BenchModel.h"
#include "ClassRegistry.h"
#include "PropertiesSet.h"
#include "Vertices.h"
#include "nodes/Node.h"
#include "nodes/RenderNode.h"
#include "nodes/RootNode.h"
#include "utils/MeshPasses.h"

#include <meshoptimizer.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// A w x h grid of quads as a shuffled triangle soup (see the file comment).
void makeSoup(uint32_t w, uint32_t h, std::mt19937& random, model::Vertices& vertices, model::Indices& indices)
{
    std::vector<uint32_t> order(size_t(w) * h * 2);
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);

    const size_t corners = order.size() * 3;
    auto& position = vertices.addAttribute(model::POSITION0, 4).data;
    auto& normal = vertices.addAttribute(model::NORMAL0, 3).data;
    auto& uv = vertices.addAttribute(model::TEXCOORD0, 2).data;
    position.reserve(corners * 4);
    normal.reserve(corners * 3);
    uv.reserve(corners * 2);
    indices.indices.resize(corners);

    std::uniform_real_distribution<float> jitter(-0.000003f, 0.000003f);
    std::bernoulli_distribution moved(0.5);
    uint32_t next = 0;
    for (uint32_t triangle : order) {
        const uint32_t quad = triangle / 2;
        const uint32_t x = quad % w;
        const uint32_t y = quad / w;
        const uint32_t corner[2][3][2] = {{{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {1, 1}, {0, 1}}};
        for (const auto& c : corner[triangle % 2]) {
            const float px = float(x + c[0]);
            const float py = float(y + c[1]);
            const float d = moved(random) ? jitter(random) : 0.0f;
            position.insert(position.end(), {px + d, py - d, d, 0.0f});
            normal.insert(normal.end(), {0.0f, 0.0f, 1.0f});
            uv.insert(uv.end(), {px / float(w), py / float(h)});
            indices.indices[next] = next;
            ++next;
        }
    }
}

struct Case {
    const char* name;
    uint32_t meshes;
    uint32_t w;
    uint32_t h;
};

void runCase(const Case& c)
{
    model::ClassRegistry& registry = model::ClassRegistry::instance();
    const auto [root, transform, material] = bench::makeMeshModel();

    std::mt19937 random(2024);
    size_t vertexCount = 0;
    size_t triangleCount = 0;
    for (uint32_t m = 0; m < c.meshes; ++m) {
        model::RenderNodePtr node = model::createRenderNode(registry);
        node->setMaterial(model::PropertiesSetPtr(material));
        node->setParent(0, transform);
        makeSoup(c.w, c.h, random, node->getVertices(), node->getIndices());
        vertexCount += node->getVertices().getVertexCount();
        triangleCount += node->getIndices().indices.size() / 3;
        root->addRenderNode(node);
    }
    const double inputPeak = peakMiB();

    auto start = Clock::now();
    const auto welded = model::weldMeshVertices(root.get(), model::WELD_EPSILON);
    const double weldTime = secondsSince(start);

    start = Clock::now();
    const auto duplicates = model::removeDuplicateVertices(root.get());
    const double remapTime = secondsSince(start);

    // The indices that the cache pass receives, for meshoptimizer alone.
    std::vector<std::vector<uint32_t>> cacheInput;
    std::vector<size_t> cacheVertexCounts;
    size_t weldedVertices = 0;
    for (const auto& node : root->getRenderNodes()) {
        const auto& mesh = static_cast<const model::RenderNode&>(*node);
        cacheInput.emplace_back(mesh.getIndices().indices.begin(), mesh.getIndices().indices.end());
        cacheVertexCounts.push_back(mesh.getVertices().getVertexCount());
        weldedVertices += cacheVertexCounts.back();
    }
    const double beforeCachePeak = peakMiB();

    start = Clock::now();
    const bool reordered = model::optimizeVertexCache(root.get());
    const double cacheTime = secondsSince(start);
    const double passesPeak = peakMiB();

    std::vector<uint32_t> out;
    start = Clock::now();
    for (size_t m = 0; m < cacheInput.size(); ++m) {
        out.resize(cacheInput[m].size());
        meshopt_optimizeVertexCache(out.data(), cacheInput[m].data(), cacheInput[m].size(), cacheVertexCounts[m]);
    }
    const double meshoptTime = secondsSince(start);

    const double total = weldTime + remapTime + cacheTime;
    std::printf("%s: %u mesh(es), %zu triangles, %zu vertices in, %zu after the weld\n", c.name, c.meshes,
                triangleCount, vertexCount, weldedVertices);
    std::printf("  weldMeshVertices         %9.3f s   (%u vertices, %u triangles removed)\n", weldTime,
                welded.first, welded.second);
    std::printf("  removeDuplicateVertices  %9.3f s   (%u vertices removed)\n", remapTime, duplicates.first);
    std::printf("  optimizeVertexCache      %9.3f s   (reordered: %s)\n", cacheTime, reordered ? "yes" : "no");
    std::printf("  whole sequence           %9.3f s\n", total);
    std::printf("  meshopt_optimizeVertexCache alone %9.3f s   ratio sequence / alone: %.2f\n", meshoptTime,
                total / meshoptTime);
    std::printf("  peak memory: %.1f MiB with the input built, %.1f MiB before the cache pass (input indices "
                "kept for the comparison), %.1f MiB after the passes\n",
                inputPeak, beforeCachePeak, passesPeak);
}

} // namespace

int main(int argc, char** argv)
{
    const Case cases[] = {
        {"big", 1, 1000, 500},
        {"small", 1000, 25, 20},
    };
    for (const Case& c : cases) {
        if (argc > 1 && std::strcmp(argv[1], c.name) != 0)
            continue;
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            runCase(c);
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
    }
    return 0;
}
