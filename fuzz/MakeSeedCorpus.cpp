// Writes the fuzzer's seed corpus: small weight files written by the library itself, for both
// kinds, memories of 1 to 3 taps, with and without each normalization section, saved directly
// and during training, and with the second-order blocks of conjugate gradient (a real training
// run) and of Levenberg-Marquardt (a stored state of 3 weights: the network's own 275-weight
// state would make a file of several megabytes). Usage: vesk_make_seed_corpus <directory>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "components/TDNNAxon.h"
#include "control/Control.h"
#include "core/Random.h"
#include "learning/LearningGlobals.h"
#include "network/VeskLearningNetwork.h"
#include "network/VeskRecallNetwork.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 6;

struct Block {
  Block() : inputs(kRows * 44), desired(kRows) {
    for (int r = 0; r < kRows; ++r) {
      for (int i = 0; i < 44; ++i) inputs[r * 44 + i] = 0.1 * ((r * 5 + i) % 11) - 0.3;
      desired[r] = 0.2 * r;
    }
  }
  std::vector<double> inputs, desired;
};

bool save(vesk::VeskRecallNetwork& network, const fs::path& path) {
  if (network.saveWeightFile(path.c_str(), nullptr) == 0) return true;
  std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const fs::path directory = argv[1];
  fs::create_directories(directory);
  const Block block;
  bool ok = true;
  for (int taps = 1; taps <= 3; ++taps) {
    const std::string tag = "taps" + std::to_string(taps);
    // A trained learning network with both normalizations, then without each and without both.
    vesk::VeskLearningNetwork learning;
    learning.initialize();
    vesk::seedRandom(static_cast<uint32_t>(taps));
    learning.randomizeWeights();
    learning.inputAxon().setTaps(taps);
    learning.train(2, kRows, block.inputs.data(), block.desired.data(), 0, nullptr, nullptr);
    ok &= save(learning, directory / ("learning-" + tag + "-both.wts"));
    learning.removeOutputNormalization();
    ok &= save(learning, directory / ("learning-" + tag + "-input.wts"));
    learning.setAutoComputeOutputNormCoeff(1);
    learning.train(1, kRows, block.inputs.data(), block.desired.data(), 0, nullptr, nullptr);
    learning.removeInputNormalization();
    ok &= save(learning, directory / ("learning-" + tag + "-desired.wts"));
    learning.removeOutputNormalization();
    ok &= save(learning, directory / ("learning-" + tag + "-none.wts"));

    // Best weights saved during training, with cross validation judging them.
    vesk::VeskLearningNetwork trainer;
    trainer.initialize();
    trainer.inputAxon().setTaps(taps);
    const fs::path best = directory / ("learning-" + tag + "-best.wts");
    trainer.setBestWeightsPathName(best.c_str());
    trainer.setSaveBestWeightsEnabled(1);
    trainer.setCrossValidationEnabled(1);
    trainer.setSaveBestWeightsForTraining(0);
    trainer.train(1, kRows, block.inputs.data(), block.desired.data(), kRows, block.inputs.data(),
                  block.desired.data());
    ok &= fs::exists(best);

    // A recall network that computed a few exemplars, so its memory holds values.
    vesk::VeskRecallNetwork recall;
    recall.initialize();
    recall.inputAxon().setTaps(taps);
    std::vector<double> outputs(kRows);
    recall.getResponse(kRows, block.inputs.data(), outputs.data());
    ok &= save(recall, directory / ("recall-" + tag + ".wts"));
    recall.destroyComponents();
    learning.destroyComponents();
    trainer.destroyComponents();
  }
  for (int taps = 1; taps <= 3; ++taps) {
    const std::string tag = "taps" + std::to_string(taps);
    // Conjugate gradient: the network trains with it, then saves its state.
    vesk::VeskLearningNetwork conjugate;
    conjugate.initialize();
    conjugate.inputAxon().setTaps(taps);
    conjugate.backpropControl().setLearningMethodName("ConjugateGradient");
    conjugate.train(2, kRows, block.inputs.data(), block.desired.data(), 0, nullptr, nullptr);
    const fs::path conjugateFile = directory / ("learning-" + tag + "-conjugate-gradient.wts");
    ok &= save(conjugate, conjugateFile);
    vesk::VeskRecallNetwork recall;
    recall.initialize();
    ok &= recall.loadWeightFile(conjugateFile.c_str()) == 0;
    ok &= save(recall, directory / ("recall-" + tag + "-conjugate-gradient.wts"));

    // Levenberg-Marquardt: a stored state waiting for the next training run is what a save
    // writes back.
    vesk::VeskLearningNetwork marquardt;
    marquardt.initialize();
    marquardt.inputAxon().setTaps(taps);
    marquardt.train(1, kRows, block.inputs.data(), block.desired.data(), 0, nullptr, nullptr);
    vesk::StaticControl& control = marquardt.control();
    control.setLearningMethod(vesk::LearningMethod::kLevenbergMarquardt);
    control.createSecondOrderState();
    auto stored = std::make_unique<vesk::LMGlobals>();
    stored->stateWeightCount = 3;
    stored->stateChannelCount = 1;
    stored->initialized = 1;
    stored->mu = 0.1 * taps;
    stored->allocateState();
    for (int k = 0; k < 9; ++k) stored->hessian[k] = k % 4 == 0 ? 2.0 : 0.25;
    control.storedLMCopy = std::move(stored);
    ok &= save(marquardt, directory / ("learning-" + tag + "-levenberg-marquardt.wts"));
    conjugate.destroyComponents();
    recall.destroyComponents();
    marquardt.destroyComponents();
  }
  return ok ? 0 : 1;
}
