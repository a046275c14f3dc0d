/*
 * Defaults for content nodes: no matrix baking, and arguments taken from the property list only.
 */
#include "nodes/BaseNode.h"

namespace model {

bool BaseNode::applyMatrix(size_t, const osg::Matrixd&)
{
    return false;
}

void BaseNode::forEachArgument(const ArgumentCallback& f) const
{
    forEachPropertyArgument(properties_, f);
}

} // namespace model
