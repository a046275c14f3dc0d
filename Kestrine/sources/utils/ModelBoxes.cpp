// The model's bounding box and light box at the default pose.
#include "utils/ModelUtils.h"

#include "MatrixUtils.h"
#include "Property.h"
#include "nodes/LightNode.h"
#include "nodes/ModelArguments.h"
#include "nodes/RootNode.h"

#include <algorithm>

namespace model {

namespace {

// The world matrix of node at the default pose.
osg::Matrixd worldMatrix(const Node& node)
{
    osg::Matrixd m = identityMatrix();
    // Every argument at its default is what makes this the default-pose matrix.
    node.accumulateMatrix(DummyArguments(), m);
    return m;
}

// Takes box b, given in the space of node, into the model box.
void addBox(BoundingBox& model, const BoundingBox& b, const Node& node)
{
    const BoundingBox t = transformBoundingBox(b, worldMatrix(node));
    // An empty result (a corner sent to infinity) adds nothing, so it must not reach expandBy.
    if (!t.isValid())
        return;
    // The transformed box is already axis-aligned, so its two extreme corners are enough.
    model.expandBy(t.min);
    model.expandBy(t.max);
}

} // namespace

BoundingBox transformBoundingBox(const BoundingBox& box, const osg::Matrixd& m)
{
    BoundingBox out;
    // Bit 0 of corner picks max x, bit 1 max y, bit 2 max z: corner 5 (binary 101) is (max x, min
    // y, max z).
    for (int corner = 0; corner < 8; ++corner) {
        const double x = (corner & 1) ? box.max.x() : box.min.x();
        const double y = (corner & 2) ? box.max.y() : box.min.y();
        const double z = (corner & 4) ? box.max.z() : box.min.z();
        // Row-vector convention: column 3 gives w and row 3 the translation.
        const double w = x * m(0, 3) + y * m(1, 3) + z * m(2, 3) + m(3, 3);
        if (w == 0.0)
            return BoundingBox();
        const double s = 1.0 / w;
        out.expandBy(osg::Vec3f(float((x * m(0, 0) + y * m(1, 0) + z * m(2, 0) + m(3, 0)) * s),
                                float((x * m(0, 1) + y * m(1, 1) + z * m(2, 1) + m(3, 1)) * s),
                                float((x * m(0, 2) + y * m(1, 2) + z * m(2, 2) + m(3, 2)) * s)));
    }
    return out;
}

BoundingBox calcBoundingBox(const RootNode& root)
{
    BoundingBox model;
    for (const ObjectPtr<BaseRenderNode>& node : root.getRenderNodes()) {
        // A render node has one box per parent link, each in the space of that parent.
        for (uint64_t i = 0; i < node->getNumParents(); ++i) {
            BoundingBox b;
            node->getBoundingBox(b, i);
            if (!b.isValid())
                continue;
            // A link without a parent adds nothing.
            if (const NodePtr parent = node->getParent(i))
                addBox(model, b, *parent);
        }
    }
    for (const ObjectPtr<BaseShellNode>& node : root.getShellNodes()) {
        BoundingBox b;
        node->getBoundingBox(b);
        // A shell node's box is placed by its control node rather than a parent link; without one
        // it adds nothing.
        const Node* control = node->getControlNode().get();
        if (b.isValid() && control)
            addBox(model, b, *control);
    }
    return model;
}

BoundingBox calcLightBox(const RootNode& root)
{
    // Starting at 0 is what keeps negative distances from shrinking the box.
    float distance = 0.0f;
    for (const ObjectPtr<LightNode>& light : root.getLights()) {
        const IProperty* property = light->getDistance();
        // An animated distance counts its largest key, whether or not that key is ever reached.
        if (const auto* animated = dynamic_cast<const AnimatedFloatProperty*>(property)) {
            for (const AnimatedFloatProperty::Key& key : animated->getKeys())
                distance = std::max(distance, key.value);
        } else if (const auto* fixed = dynamic_cast<const FloatProperty*>(property)) {
            distance = std::max(distance, fixed->getValue());
        }
    }
    // The root's own stored box, grown equally on every side: distance 2 turns (0,0,0)-(1,1,1)
    // into (-2,-2,-2)-(3,3,3).
    BoundingBox box = root.getBoundingBox();
    const osg::Vec3f grow(distance, distance, distance);
    box.min -= grow;
    box.max += grow;
    return box;
}

} // namespace model
