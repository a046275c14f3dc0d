// Helpers of the node tests: nodes made through the class registry, and row-
// vector transforms of points.
#pragma once

#include "ClassRegistry.h"
#include "MatrixUtils.h"
#include "nodes/Node.h"

#include <gtest/gtest.h>

#include <osg/Matrixd>
#include <osg/Vec3d>

namespace nodetest {

// A new object of className from the registry, typed as T and named.
template <class T>
model::ObjectPtr<T> make(const char* className, const char* name = "")
{
    auto node = model::createAs<T>(model::ClassRegistry::instance(), className);
    EXPECT_TRUE(node) << className;
    if (node)
        node->setName(name);
    return node;
}

inline model::NodePtr makeNode(const char* name)
{
    return make<model::Node>("model::Node", name);
}

// p x m for the point p (fourth component 1), without the division by w.
inline osg::Vec3d transformPoint(const osg::Vec3d& p, const osg::Matrixd& m)
{
    osg::Vec3d out;
    for (int c = 0; c < 3; ++c)
        out[c] = p.x() * m(0, c) + p.y() * m(1, c) + p.z() * m(2, c) + m(3, c);
    return out;
}

inline osg::Matrixd translationMatrix(double x, double y, double z)
{
    osg::Matrixd m = model::identityMatrix();
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
    return m;
}

inline osg::Matrixd scaleMatrix(double x, double y, double z)
{
    osg::Matrixd m = model::identityMatrix();
    m(0, 0) = x;
    m(1, 1) = y;
    m(2, 2) = z;
    return m;
}

inline void expectMatrixNear(const osg::Matrixd& actual, const osg::Matrixd& expected, double tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual(r, c), expected(r, c), tolerance) << "element [" << r << "][" << c << "]";
}

inline void expectMatrixEq(const osg::Matrixd& actual, const osg::Matrixd& expected)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(actual(r, c), expected(r, c)) << "element [" << r << "][" << c << "]";
}

inline void expectVecNear(const osg::Vec3d& actual, const osg::Vec3d& expected, double tolerance)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.z(), expected.z(), tolerance);
}

} // namespace nodetest
