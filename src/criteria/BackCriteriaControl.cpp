/*
 * Starts the backward sweep from the error held in the twin's frame. prepareRun sets the channel
 * count before it registers with targets, since that registration passes the count on. After that,
 * stepFrame only copies values.
 */
#include "criteria/BackCriteriaControl.h"

#include <algorithm>
#include <cstring>

#include "control/Control.h"

namespace vesk {

BackCriteriaControl::~BackCriteriaControl() = default;

void BackCriteriaControl::release() {
  if (controlLink != nullptr) controlLink->removeBackCriteriaControl(this);
  BackAxon::release();
}

bool BackCriteriaControl::isKindOf(const char* name) const {
  return BackAxon::isKindOf(name) || sameName(name, "BackCriteriaControl");
}

void BackCriteriaControl::attachToControl() {
  BackAxon::attachToControl();
  if (controlLink != nullptr) controlLink->backCriteriaControls.push_back(this);
}

void BackCriteriaControl::prepareRun() {
  setChannelCount(activityLength);
  criteriaControlFed = true;
  const bool secondOrder = controlLink != nullptr && controlLink->backControl != nullptr &&
                           controlLink->backControl->learningMethodName == "LevenbergMarquardt";
  for (int32_t k = 0; k < allTargetCount; ++k) {
    Soma* target = allTargets[k];
    if (target == nullptr) continue;
    // Only targets that are axons carry the mark, while second-order registration goes to every
    // target that is not null.
    if (target->isAxon()) target->criteriaControlFed = true;
    if (secondOrder) target->registerCriteriaControl(channelCount, this, this);
  }
}

void BackCriteriaControl::stepFrame(double* e, const double* error) {
  if (error == nullptr) return;
  // The shortest length bounds the copy: with lengths 4, 4 and 3, e[3] keeps its value.
  const int32_t n = std::min({activityLength, frameLength, twin->frameLength});
  for (int32_t i = 0; i < n; ++i) e[i] = error[i];
}

}  // namespace vesk
