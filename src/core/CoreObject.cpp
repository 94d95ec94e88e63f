/*
 * Answers type queries by comparing names up the class chain, a null name matching nothing, and
 * gives the lifecycle hooks empty defaults for subclasses to override.
 */
#include "core/CoreObject.h"

#include <cstring>

namespace vesk {

bool sameName(const char* name, const char* className) {
  return name != nullptr && std::strcmp(name, className) == 0;
}

void CoreObject::release() {}

bool CoreObject::isKindOf(const char* name) const { return sameName(name, "CoreObject"); }

void CoreObject::attachToControl() {}

void CoreObject::prepareRun() {}

bool Engine::isKindOf(const char* name) const {
  return CoreObject::isKindOf(name) || sameName(name, "Engine");
}

}  // namespace vesk
