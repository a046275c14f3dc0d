// Differential tests of the vertex weld: random meshes welded by the model
// library (duplicates first, then the grid or the tree) and by the reference
// k-d tree must come out the same, bit for bit, with the same indices and
// the same count of removed vertices. The grid and the tree are also compared
// with each other on the same vertices, so that each is checked on meshes the
// other would take over.

#include "KdTreeWeld.h"

#include "Indices.h"
#include "Vertices.h"
#include "utils/VertexWeld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace model;

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();
constexpr float EPSILON = 0.00001f;

// A mesh as the weld sees it: attributes, then a triangle list.
struct Mesh {
    Vertices vertices;
    Indices indices;
};

// The ways a random mesh is made.
enum class Shape {
    Clustered,        // points in clusters a few epsilons wide
    Duplicates,       // exact copies of a few vertices, some moved by one ulp
    NonFinite,        // NaN, infinities and -0.0 among the floats
    Flat,             // every point on one plane, or on one line
    SharedPosition,   // one position, distinct other floats
    FarCoordinates,   // coordinates where floats lie farther apart than epsilon
    Bones,            // four-float positions whose fourth float is a bone index
};

const char* shapeName(Shape shape)
{
    switch (shape) {
    case Shape::Clustered: return "clustered";
    case Shape::Duplicates: return "duplicates";
    case Shape::NonFinite: return "non-finite";
    case Shape::Flat: return "flat";
    case Shape::SharedPosition: return "shared position";
    case Shape::FarCoordinates: return "far coordinates";
    case Shape::Bones: return "bones";
    }
    return "";
}

class MeshMaker {
public:
    explicit MeshMaker(uint32_t seed) : random_(seed) {}

    // count vertices of a POSITION0 of `positionComponents` floats, a NORMAL0
    // of 3 and a TEXCOORD0 of 2 (or the position alone); a triangle list
    // naming most of them, some more than once.
    Mesh make(Shape shape, uint32_t count, int32_t positionComponents, bool withOthers)
    {
        std::vector<float> position, normal, uv;
        std::vector<float> pool; // earlier vertices, for copies
        const uint32_t clusters = 1 + count / uint32_t(1 + unit(random_) * 8);
        std::vector<float> centres;
        for (uint32_t c = 0; c < clusters * 3; ++c)
            centres.push_back(float(unit(random_) * 4.0 - 2.0));

        for (uint32_t v = 0; v < count; ++v) {
            float p[4] = {0, 0, 0, 0};
            float n[3] = {0, 0, 1};
            float t[2] = {0, 0};
            const uint32_t c = uint32_t(random_() % clusters);
            for (int a = 0; a < 3; ++a)
                p[a] = centres[c * 3 + a] + jitter();
            for (int a = 0; a < 3; ++a)
                n[a] = float(int(random_() % 3) - 1) + jitter();
            for (int a = 0; a < 2; ++a)
                t[a] = float(random_() % 4) * 0.25f + jitter();

            switch (shape) {
            case Shape::Clustered:
            case Shape::Bones:
                break;
            case Shape::Duplicates:
                if (v > 0 && random_() % 3 != 0) {
                    const uint32_t from = uint32_t(random_() % v);
                    std::memcpy(p, &position[from * size_t(positionComponents)], sizeof(float) * size_t(positionComponents));
                    if (withOthers) {
                        std::memcpy(n, &normal[from * 3], sizeof n);
                        std::memcpy(t, &uv[from * 2], sizeof t);
                    }
                    if (random_() % 4 == 0)
                        p[random_() % 3] = std::nextafter(p[0], INF);
                }
                break;
            case Shape::NonFinite: {
                const float specials[] = {NaN, INF, -INF, -0.0f, 0.0f, -NaN};
                for (int hits = int(random_() % 3); hits > 0; --hits) {
                    const float value = specials[random_() % std::size(specials)];
                    const uint32_t at = uint32_t(random_() % 9);
                    if (at < 3)
                        p[at] = value;
                    else if (at < 6)
                        n[at - 3] = value;
                    else if (at < 8)
                        t[at - 6] = value;
                    else
                        p[3] = value;
                }
                break;
            }
            case Shape::Flat:
                p[2] = 0.5f;
                if (count % 2 == 0)
                    p[1] = 0.25f + jitter();
                break;
            case Shape::SharedPosition:
                p[0] = 0.125f;
                p[1] = -2.0f;
                p[2] = 3.0f;
                break;
            case Shape::FarCoordinates: {
                // Around the grid's border between cells and exact values,
                // and far beyond it.
                const float bases[] = {1024.0f, 2048.0f, 1.0e6f, -4096.0f, 3.0e30f, 1023.9999f};
                for (int a = 0; a < 3; ++a) {
                    const float base = bases[random_() % std::size(bases)];
                    float x = base;
                    for (int step = int(random_() % 3); step > 0; --step)
                        x = std::nextafter(x, random_() % 2 ? INF : -INF);
                    p[a] = x;
                }
                break;
            }
            }
            if (positionComponents == 4)
                p[3] = shape == Shape::Bones ? float(random_() % 3) : (shape == Shape::NonFinite ? p[3] : 0.0f);

            position.insert(position.end(), p, p + positionComponents);
            normal.insert(normal.end(), n, n + 3);
            uv.insert(uv.end(), t, t + 2);
        }

        Mesh mesh;
        mesh.vertices.addAttribute(POSITION0, positionComponents).data.assign(position.begin(), position.end());
        if (withOthers) {
            mesh.vertices.addAttribute(NORMAL0, 3).data.assign(normal.begin(), normal.end());
            mesh.vertices.addAttribute(TEXCOORD0, 2).data.assign(uv.begin(), uv.end());
        }
        // Most vertices once, some twice, a few never.
        for (uint32_t v = 0; v < count; ++v) {
            if (random_() % 16 == 0)
                continue;
            mesh.indices.indices.push_back(v);
            if (random_() % 4 == 0)
                mesh.indices.indices.push_back(uint32_t(random_() % count));
        }
        while (mesh.indices.indices.size() % 3 != 0)
            mesh.indices.indices.push_back(0);
        return mesh;
    }

private:
    // Mostly within epsilon, sometimes a little beyond, sometimes exact.
    float jitter()
    {
        switch (random_() % 4) {
        case 0: return 0.0f;
        case 1: return float((unit(random_) - 0.5) * 1.0 * EPSILON);
        case 2: return float((unit(random_) - 0.5) * 3.0 * EPSILON);
        default: return float((unit(random_) - 0.5) * 0.01);
        }
    }

    std::mt19937 random_;
    std::uniform_real_distribution<double> unit{0.0, 1.0};
};

std::vector<uint32_t> bitsOf(const Vertices& vertices)
{
    const zu::vector<float> floats = vertices.getInterleaved();
    std::vector<uint32_t> bits(floats.size());
    std::memcpy(bits.data(), floats.data(), floats.size() * sizeof(float));
    return bits;
}

// Welds copies of the mesh both ways and compares everything.
void expectSameWeld(const Mesh& mesh, float epsilon, const std::string& what)
{
    Mesh ours = mesh;
    Mesh theirs = mesh;
    const int32_t removed = weldVertices(ours.vertices, ours.indices, epsilon);
    const int32_t expected = reference::weldVertices(theirs.vertices, theirs.indices, epsilon);
    EXPECT_EQ(removed, expected) << what;
    EXPECT_EQ(ours.vertices.getVertexCount(), theirs.vertices.getVertexCount()) << what;
    EXPECT_TRUE(bitsOf(ours.vertices) == bitsOf(theirs.vertices)) << what;
    EXPECT_TRUE(ours.indices.indices == theirs.indices.indices) << what;
}

// The interleaved floats of the mesh's used vertices, for the searches.
std::vector<float> floatsOf(const Mesh& mesh)
{
    const zu::vector<float> floats = mesh.vertices.getInterleaved();
    return std::vector<float>(floats.begin(), floats.end());
}

const Shape SHAPES[] = {Shape::Clustered,      Shape::Duplicates,     Shape::NonFinite, Shape::Flat,
                        Shape::SharedPosition, Shape::FarCoordinates, Shape::Bones};

TEST(VertexWeld, MatchesTheReferenceTreeOnRandomMeshes)
{
    uint32_t seed = 1;
    for (Shape shape : SHAPES)
        for (int32_t components : {3, 4})
            for (bool withOthers : {true, false})
                for (uint32_t count : {2u, 7u, 60u, 700u, 2500u}) {
                    MeshMaker maker(seed++);
                    const Mesh mesh = maker.make(shape, count, components, withOthers);
                    expectSameWeld(mesh, EPSILON,
                                   std::string(shapeName(shape)) + ", " + std::to_string(count) + " vertices of " +
                                       std::to_string(components) + (withOthers ? "+5" : "") + " floats");
                }
}

TEST(VertexWeld, MatchesTheReferenceTreeForEveryEpsilon)
{
    // Zero and negative epsilons weld only NaN differences, so that a vertex
    // need not weld to itself; NaN welds everything; the grid leaves the
    // tiny and huge ones to the tree.
    const float epsilons[] = {0.0f, -1.0f, NaN, INF, 1e-30f, 1e-12f, 0.001f, 0.3f, 1e25f, 1e-45f};
    uint32_t seed = 1000;
    for (float epsilon : epsilons)
        for (Shape shape : {Shape::Clustered, Shape::Duplicates, Shape::NonFinite, Shape::FarCoordinates}) {
            MeshMaker maker(seed++);
            const Mesh mesh = maker.make(shape, 400, 4, true);
            expectSameWeld(mesh, epsilon, std::string(shapeName(shape)) + ", epsilon " + std::to_string(epsilon));
        }
}

TEST(VertexWeld, GridAndTreeAgreeWhereTheGridServes)
{
    uint32_t seed = 2000;
    size_t served = 0;
    for (Shape shape : SHAPES)
        for (uint32_t count : {50u, 900u}) {
            MeshMaker maker(seed++);
            const std::vector<float> floats = floatsOf(maker.make(shape, count, 4, true));
            const uint32_t k = 9;
            std::vector<uint32_t> grid(count), tree(count);
            weldByTree(floats.data(), count, k, EPSILON, tree.data());
            if (!weldByGrid(floats.data(), count, k, EPSILON, grid.data()))
                continue;
            ++served;
            EXPECT_TRUE(grid == tree) << shapeName(shape) << ", " << count << " vertices";
        }
    // The meshes without NaN positions or crowded cells.
    EXPECT_GE(served, 8u);
}

TEST(VertexWeld, GridGivesUpOnWhatItCannotSearch)
{
    std::vector<uint32_t> target(64);
    // A NaN position would match every cell.
    std::vector<float> floats(64 * 3, 0.0f);
    floats[10 * 3 + 1] = NaN;
    EXPECT_FALSE(weldByGrid(floats.data(), 64, 3, EPSILON, target.data()));
    // Vertices at one position told apart by their other floats only.
    std::vector<float> shared(64 * 5, 1.0f);
    for (uint32_t v = 0; v < 64; ++v)
        shared[v * 5 + 4] = float(v);
    EXPECT_FALSE(weldByGrid(shared.data(), 64, 5, EPSILON, target.data()));
    // Epsilons whose cells could not be numbered.
    EXPECT_FALSE(weldByGrid(floats.data() + 33, 2, 3, 0.0f, target.data()));
    EXPECT_FALSE(weldByGrid(floats.data() + 33, 2, 3, NaN, target.data()));
    EXPECT_FALSE(weldByGrid(floats.data() + 33, 2, 3, 1e30f, target.data()));
}

TEST(VertexWeld, UniqueVerticesFollowTheFirstOccurrence)
{
    Vertices vertices;
    vertices.addAttribute(POSITION0, 3).data = {1, 2, 3, 4, 5, 6, 1, 2, 3, -0.0f, 0, 0, 0, 0, 0, 4, 5, 6};
    std::vector<uint32_t> number = {0, 0, 0, 0, 0, UNUSED_VERTEX};
    zu::vector<float> unique;
    const InterleavedReader reader(vertices);
    EXPECT_EQ(findUniqueVertices(reader, number.data(), unique), 4u);
    // -0.0 and 0.0 differ in their bytes; the unused copy of vertex 1 is
    // left alone.
    EXPECT_EQ(number, (std::vector<uint32_t>{0, 1, 0, 2, 3, UNUSED_VERTEX}));
    EXPECT_EQ(unique.size(), 12u);
}

} // namespace
