// The back-criteria control: the dual of the criterion and the first component of every backward
// sweep. Fired once per backward step, it copies the error the criterion left in its frame into
// its own frame and hands it to the output layer's back axon. Before a run it marks itself and
// the back axons it feeds as fed by a criteria control, and for second-order learning registers
// itself along the dual chain. The criterion is its twin (a link).
#pragma once

#include "backprop/BackAxon.h"

namespace vesk {

class BackCriteriaControl final : public BackAxon {
 public:
  // Leaves the control's back-criteria list, then the axon release.
  void release() override;
  bool isKindOf(const char* name) const override;
  // The axon registration, then the control's back-criteria list.
  void attachToControl() override;
  // Called by the control before every run: channel count and criteria-control marks.
  void prepareRun() override;
  ~BackCriteriaControl() override;

 protected:
  // Copies the criterion's error (the twin's frame) into the own frame.
  void stepFrame(double* e, const double* error) override;
};

}  // namespace vesk
