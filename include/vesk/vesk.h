/*
 * vesk: one fixed dynamic neural network (44 inputs with a Laguerre memory each, 5 tanh hidden
 * elements, one linear output) and the engine that runs and trains it, behind a plain C interface.
 *
 * Every function returns a signed 32-bit result code. Every function except getVersionNumber and
 * createNetwork takes the network handle first. Exemplar blocks are caller-owned arrays of
 * doubles, row-major, one exemplar per row: value c of row r is at index r * width + c. Input rows
 * are 44 wide and output and desired rows 1 wide (getInputOutputInfo reports both).
 *
 * Calls on one handle must not overlap; distinct handles may be used from different threads. The
 * random generator's state belongs to the calling thread. The library never ends its host process
 * and never lets a C++ exception out of a call.
 *
 * This header is valid C99 and C++.
 */
#ifndef VESK_VESK_H
#define VESK_VESK_H

#include <stdint.h>
#include <string.h>

/* The export macros read better with their nesting indented. */
/* clang-format off */
#if defined(_WIN32)
#  if defined(VESK_BUILDING_LIBRARY)
#    define VESK_API __declspec(dllexport)
#  else
#    define VESK_API
#  endif
#  define VESK_CALL __cdecl
#else
#  if defined(VESK_BUILDING_LIBRARY)
#    define VESK_API __attribute__((visibility("default")))
#  else
#    define VESK_API
#  endif
#  define VESK_CALL
#endif
/* clang-format on */

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle of a network object; created by createNetwork, ended by destroyNetwork. */
typedef struct VeskNetwork* VeskHandle;

/* One-byte boolean of the interface. A setter stores the byte it receives unchanged and the
 * matching getter writes that byte back; 0 is false and any other value is true. */
typedef uint8_t VeskBool;

/* Network kinds for createNetwork. */
#define VESK_KIND_RECALL 0   /* computes only */
#define VESK_KIND_LEARNING 1 /* computes and trains */

/* Result codes. Each function's comment says which it returns and when. Codes share values:
 * each name below says one meaning, and the functions return the name of their meaning. */
#define VESK_OK 0
/* 1: not available on a recall network; the file cannot be opened; an unrecognised network
 * kind. */
#define VESK_NOT_AVAILABLE 1
#define VESK_CANNOT_OPEN 1
#define VESK_UNKNOWN_KIND 1
/* 2: not supported by this design (reserved operations on a learning network); weight sections
 * missing, sized wrongly or not whole (see loadWeights); the caller's buffer is too small; no
 * cost data yet; the last best-weights save failed. */
#define VESK_NOT_SUPPORTED 2
#define VESK_BAD_SECTIONS 2
#define VESK_BUFFER_TOO_SMALL 2
#define VESK_NO_COST_DATA 2
#define VESK_SAVE_FAILED 2
/* 3: network kind 2 is not provided; normalization sections inconsistent with the network; rows
 * not a multiple of the samples per exemplar; normalization coefficients computed by train that
 * are not finite. */
#define VESK_KIND_NOT_PROVIDED 3
#define VESK_BAD_NORMALIZATION 3
#define VESK_ROWS_NOT_MULTIPLE 3
#define VESK_COEFFICIENTS_NOT_FINITE 3
/* The epoch count given to train is zero or negative. */
#define VESK_BAD_EPOCHS 4
/* Memory ran out. The call has freed what it built; the network stays usable and consistent
 * (weights and settings it had not yet replaced are kept). createNetwork leaves the caller's
 * handle variable untouched. */
#define VESK_OUT_OF_MEMORY (-1)
/* An unexpected internal failure; reported instead of ending the host. Never seen in normal use. */
#define VESK_INTERNAL_ERROR (-2)
/* setBestWeightsPathName: the path is longer than VESK_MAX_PATH_LENGTH characters. The stored
 * path is left as it was, so best weights never go to a truncated name. */
#define VESK_PATH_TOO_LONG (-3)

/* Longest best-weights path the learning network stores, in bytes without the terminator. */
#define VESK_MAX_PATH_LENGTH 254

/* Callback type of the reserved setOnEpochEndedFunctionPointer. */
typedef void(VESK_CALL* VeskEpochEndedFunction)(void);

/* ---- Library and life cycle ------------------------------------------------------------- */

/* Writes 501. Returns 0. */
VESK_API int32_t VESK_CALL getVersionNumber(int32_t* version);

/* Creates and initializes a network of the given kind (0 recall, 1 learning) and stores its handle.
 * Returns 0; 3 for kind 2 (not provided); 1 for any other kind; VESK_OUT_OF_MEMORY when memory ran
 * out. On any failure nothing is created and *handle is left untouched. */
VESK_API int32_t VESK_CALL createNetwork(VeskHandle* handle, int32_t kind);

/* Destroys the network and frees the handle, which is dead afterwards. Returns 0. A NULL handle
 * is accepted and does nothing. */
VESK_API int32_t VESK_CALL destroyNetwork(VeskHandle handle);

/* Writes the input count (44) and the output count (1). Returns 0. */
VESK_API int32_t VESK_CALL getInputOutputInfo(VeskHandle handle, int32_t* inputCount,
                                              int32_t* outputCount);

/* ---- Weights and random numbers ----------------------------------------------------------- */

/* Reads a weight file into the network. Returns 0, or:
 * 1 when the file cannot be opened (or path is NULL); nothing is read.
 * 2 when a component section is missing (a learning network needs all fourteen; a recall network
 *   reads six, but refuses a file that holds only some of the learning sections or one of them
 *   incomplete); the input layer does not have 44 elements, the hidden layer is not 5 x 1, or the
 *   output layer or the criterion is not 1 x 1; rows, columns or taps lie outside 1 to 1000000
 *   (a message goes to stderr); the taps ask for more values than the file is long enough to hold
 *   (refused before anything is allocated, with a message); a count in a section disagrees with
 *   the component (weights, memory values, velocities, gradients); a value is missing, or its
 *   token is not wholly a number ("1.0x"), or the file ends inside a number or a section header;
 *   a memory parameter has magnitude 1 or more, or is NaN (with a message; it is clamped to
 *   +-0.99); a second-order block in the control section cannot be held or read; the control
 *   section selects Levenberg-Marquardt (method 2) for a learning network of more than 2048
 *   weights (taps above 9), or carries a Levenberg-Marquardt block for more than 2048 weights
 *   (with a message, before anything is allocated for it: the method holds four N x N matrices
 *   of doubles, 128 MiB at 2048).
 * 3 when a normalization section is inconsistent: its count is not 44 (inputs) or 1 (output), a
 *   pair is missing or unreadable, a coefficient is not finite, or an output scale is 0. The
 *   component sections were then read whole and stay in force, geometry included (the file's
 *   taps, its first weight layer and, in a learning network, the dual chain and rules sized to
 *   them), and no normalization coefficient or flag changes, in either direction.
 * VESK_OUT_OF_MEMORY when memory ran out.
 * A load that answers 2 or VESK_OUT_OF_MEMORY leaves the geometry it found: the memory's taps,
 * the first weight layer and, in a learning network, the dual chain and the rules keep their sizes
 * and the values they had before the load, and whatever it allocated for another size is freed.
 * Other values of sections read before the failure stay in force, and no normalization
 * coefficient changes; load into a fresh network when that matters. The network stays usable
 * whatever the file holds. Second-order state that a file carries takes no memory for its
 * matrices until a training set-up uses its method; a recall call never allocates them. */
VESK_API int32_t VESK_CALL loadWeights(VeskHandle handle, const char* path);

/* Writes the complete state to a weight file. Where nothing else about the file changes by it,
 * the file is replaced atomically (the text goes to a temporary file beside it, is flushed to disk
 * and renamed over it), so a failed or interrupted save leaves the previous file as it was: a new
 * file, or a regular file with a single link whose owner, group and permission bits the
 * replacement keeps, in a directory the caller can read and write. Anything else is opened for
 * writing, truncated and written in place, and a failure can leave it cut short: a file with
 * other hard links (every name sees the new content), a writable file in a directory the caller
 * cannot write, another user's file the caller may write but not give away, a device. Through a
 * symbolic link the file it resolves to is saved, and the link stays; a link to a missing file
 * creates that file. A file that exists but cannot be opened for writing is left alone (1). On
 * Linux the temporary file has no name until it is complete, so a killed process leaves nothing
 * behind; elsewhere the next save of the same path removes the temporaries (".vesk-" and hex
 * digits) that killed saves left. Returns 0; 1 when the file cannot be opened or any write, the
 * flush or the rename fails; VESK_OUT_OF_MEMORY. */
VESK_API int32_t VESK_CALL saveWeights(VeskHandle handle, const char* path);

/* Draws new random weights in every component. Returns 0. */
VESK_API int32_t VESK_CALL randomizeWeights(VeskHandle handle);

/* Clears all activity and learning state and draws new weights. Returns 0. */
VESK_API int32_t VESK_CALL resetNetwork(VeskHandle handle);

/* Seeds the calling thread's random generator. Learning network: 0. Recall network: 1. */
VESK_API int32_t VESK_CALL seedRandom(VeskHandle handle, uint32_t seed);

/* ---- Recall ------------------------------------------------------------------------------- */

/* Computes the outputs of n exemplars (inputs: n rows of 44; outputs: n rows of 1). The network's
 * memory carries over from call to call. Returns 0; VESK_OUT_OF_MEMORY when the set-up that every
 * call repeats could not allocate (nothing is written to outputs and the network stays usable).
 *
 * On a learning network the forward sweeps of getResponse, getSensitivity and getInput also pass
 * through the criterion, so their exemplars enter the cost of the next training epoch (the first
 * value that the next train call records). Train first and predict afterwards when no further
 * train follows, or load the saved weights into a recall network for predictions between training
 * calls. */
VESK_API int32_t VESK_CALL getResponse(VeskHandle handle, int32_t n, const double* inputs,
                                       double* outputs);

/* Sums, over n exemplars, the absolute output change caused by adding dither to each normalized
 * input in turn. *matrix points to 44 x 1 doubles, input-major: entry i is the sum of
 * |output(input i + dither) - output| over the exemplars. Both the dither and the result are in
 * normalized units (the inputs after input normalization, the output before it is mapped back);
 * the sum is neither averaged nor divided by dither. Every probe is a forward sweep that advances
 * the network's memory, as getResponse does. Returns 0; VESK_OUT_OF_MEMORY as for getResponse
 * (the matrix is then not written). */
VESK_API int32_t VESK_CALL getSensitivity(VeskHandle handle, int32_t n, const double* inputs,
                                          double** matrix, double dither);

/* Searches, from the start row, for an input row that yields the desired output, stopping when a
 * step's total size is at most tolerance or after 10000 steps, and writes it to result (44
 * values). Not reaching the tolerance is not an error: the row of the last step is written and 0
 * returned. Each step is a forward and a backward sweep; the gradients that the backward sweeps
 * accumulate are put back as they were before the call, so training resumes unchanged, but the
 * network's memory advances and the forward sweeps enter the next epoch's cost (see getResponse).
 * Learning: 0, or VESK_OUT_OF_MEMORY when the set-up could not allocate (result then holds a copy
 * of the start row and the network is as it was). Recall: 1. */
VESK_API int32_t VESK_CALL getInput(VeskHandle handle, const double* start, const double* desired,
                                    double tolerance, double* result);

/* ---- Training and costs (learning network; a recall network answers 1) ---------------------- */

/* Trains for the given epochs on rows training exemplars, with an optional cross-validation set
 * (read only while cross-validation is enabled). When automatic normalization is on, train first
 * computes the coefficients from the training block; with no training rows the coefficients in
 * force are kept. Returns 0; 2 when the last best-weights save failed (its file could not be
 * written, or its text did not fit in memory; a failed save does not stop training); 3 when rows
 * is not a multiple of the samples per exemplar, or when a coefficient computed from the training
 * block is not finite or an output scale is 0 (a channel whose range is so narrow, 1e-310 say,
 * that its scale exceeds the largest double): then neither direction's coefficients change and
 * nothing is trained; 4 when epochs <= 0; VESK_OUT_OF_MEMORY before the first epoch. */
VESK_API int32_t VESK_CALL train(VeskHandle handle, int32_t epochs, int32_t rows,
                                 const double* inputs, const double* desired,
                                 int32_t crossValidationRows, const double* crossValidationInputs,
                                 const double* crossValidationDesired);

/* The best cost accepted so far (1e9 when none). 0. */
VESK_API int32_t VESK_CALL setBestCost(VeskHandle handle, double cost);
VESK_API int32_t VESK_CALL getBestCost(VeskHandle handle, double* cost);

/* Epochs trained (of the last call) at the last accepted best cost. 0. */
VESK_API int32_t VESK_CALL getEpochOfBestCost(VeskHandle handle, int32_t* epoch);

/* Number of epochs recorded by the last train call. 0. */
VESK_API int32_t VESK_CALL getNumberOfEpochsTrained(VeskHandle handle, int32_t* epochs);

/* Copies the training (or cross-validation) cost of every recorded epoch: as many doubles as
 * getNumberOfEpochsTrained reports. 0; 2 when nothing is recorded. */
VESK_API int32_t VESK_CALL getCostData(VeskHandle handle, double* costs);
VESK_API int32_t VESK_CALL getCrossValidationCostData(VeskHandle handle, double* costs);

/* The file that train writes the best weights to. set: 0; VESK_PATH_TOO_LONG (nothing stored) for
 * a path longer than VESK_MAX_PATH_LENGTH. get: writes the length (without terminator) to *length;
 * with a buffer of at least length + 1 bytes copies the path and its terminator; returns 0, or 2
 * without copying when the buffer is given and too small. buffer may be NULL. */
VESK_API int32_t VESK_CALL setBestWeightsPathName(VeskHandle handle, const char* path);
VESK_API int32_t VESK_CALL getBestWeightsPathName(VeskHandle handle, char* buffer, int32_t size,
                                                  int32_t* length);

/* Save the weights whenever a new best cost is accepted. 0. */
VESK_API int32_t VESK_CALL setSaveBestWeightsEnabled(VeskHandle handle, VeskBool enabled);
VESK_API int32_t VESK_CALL getSaveBestWeightsEnabled(VeskHandle handle, VeskBool* enabled);

/* Judge the best cost on the training cost (true) or the cross-validation cost (false). 0. */
VESK_API int32_t VESK_CALL setSaveBestWeightsForTraining(VeskHandle handle, VeskBool forTraining);
VESK_API int32_t VESK_CALL getSaveBestWeightsForTraining(VeskHandle handle, VeskBool* forTraining);

/* Run a cross-validation pass after every epoch. 0. */
VESK_API int32_t VESK_CALL setCrossValidationEnabled(VeskHandle handle, VeskBool enabled);
VESK_API int32_t VESK_CALL getCrossValidationEnabled(VeskHandle handle, VeskBool* enabled);

/* ---- Normalization settings (learning network; a recall network answers 1) ----------------- */

/* Compute input (output) coefficients from the training block when train starts. 0. */
VESK_API int32_t VESK_CALL setAutoComputeInputNormCoeff(VeskHandle handle, VeskBool enabled);
VESK_API int32_t VESK_CALL getAutoComputeInputNormCoeff(VeskHandle handle, VeskBool* enabled);
VESK_API int32_t VESK_CALL setAutoComputeOutputNormCoeff(VeskHandle handle, VeskBool enabled);
VESK_API int32_t VESK_CALL getAutoComputeOutputNormCoeff(VeskHandle handle, VeskBool* enabled);

/* Stop applying and saving the input (output) coefficients and stop computing new ones. 0. */
VESK_API int32_t VESK_CALL removeInputNormalization(VeskHandle handle);
VESK_API int32_t VESK_CALL removeOutputNormalization(VeskHandle handle);

/* Ends of the normalized ranges used the next time coefficients are computed (default -0.9 and
 * 0.9). Stored without any check. 0. */
VESK_API int32_t VESK_CALL setInputNormMin(VeskHandle handle, double value);
VESK_API int32_t VESK_CALL getInputNormMin(VeskHandle handle, double* value);
VESK_API int32_t VESK_CALL setInputNormMax(VeskHandle handle, double value);
VESK_API int32_t VESK_CALL getInputNormMax(VeskHandle handle, double* value);
VESK_API int32_t VESK_CALL setOutputNormMin(VeskHandle handle, double value);
VESK_API int32_t VESK_CALL getOutputNormMin(VeskHandle handle, double* value);
VESK_API int32_t VESK_CALL setOutputNormMax(VeskHandle handle, double value);
VESK_API int32_t VESK_CALL getOutputNormMax(VeskHandle handle, double* value);

/* One range per channel (true, default) or one range over all channels. 0. */
VESK_API int32_t VESK_CALL setNormalizeInputByChannel(VeskHandle handle, VeskBool byChannel);
VESK_API int32_t VESK_CALL getNormalizeInputByChannel(VeskHandle handle, VeskBool* byChannel);
VESK_API int32_t VESK_CALL setNormalizeOutputByChannel(VeskHandle handle, VeskBool byChannel);
VESK_API int32_t VESK_CALL getNormalizeOutputByChannel(VeskHandle handle, VeskBool* byChannel);

/* ---- Reserved ------------------------------------------------------------------------------
 * Part of the interface, but not supported by this network design: they change nothing and
 * write nothing. A learning network answers 2 and a recall network 1. Integer-valued getters take
 * an int32_t*, real-valued ones a double*, flag-valued ones a VeskBool*. */
VESK_API int32_t VESK_CALL setUpdateMethod(VeskHandle handle, int32_t method);
VESK_API int32_t VESK_CALL getUpdateMethod(VeskHandle handle, int32_t* method);
VESK_API int32_t VESK_CALL setCustomExemplarsPerUpdate(VeskHandle handle, int32_t exemplars);
VESK_API int32_t VESK_CALL getCustomExemplarsPerUpdate(VeskHandle handle, int32_t* exemplars);
VESK_API int32_t VESK_CALL getGradient(VeskHandle handle, int32_t index, double* gradient);
VESK_API int32_t VESK_CALL setNumberOfInputs(VeskHandle handle, int32_t inputs);
VESK_API int32_t VESK_CALL setNumberOfOutputs(VeskHandle handle, int32_t outputs);
VESK_API int32_t VESK_CALL getNumberOfHiddenLayers(VeskHandle handle, int32_t* layers);
VESK_API int32_t VESK_CALL setNumberOfHiddenLayerPEs(VeskHandle handle, int32_t layer,
                                                     int32_t elements);
VESK_API int32_t VESK_CALL getNumberOfHiddenLayerPEs(VeskHandle handle, int32_t layer,
                                                     int32_t* elements);
VESK_API int32_t VESK_CALL getNumberOfStepSizes(VeskHandle handle, int32_t* count);
VESK_API int32_t VESK_CALL setStepSize(VeskHandle handle, int32_t index, double stepSize);
VESK_API int32_t VESK_CALL getStepSize(VeskHandle handle, int32_t index, double* stepSize);
VESK_API int32_t VESK_CALL bumpStepSizes(VeskHandle handle, double factor);
VESK_API int32_t VESK_CALL getNumberOfMomentums(VeskHandle handle, int32_t* count);
VESK_API int32_t VESK_CALL setMomentum(VeskHandle handle, int32_t index, double momentum);
VESK_API int32_t VESK_CALL getMomentum(VeskHandle handle, int32_t index, double* momentum);
VESK_API int32_t VESK_CALL setSamplesPerExemplar(VeskHandle handle, int32_t samples);
VESK_API int32_t VESK_CALL getSamplesPerExemplar(VeskHandle handle, int32_t* samples);
VESK_API int32_t VESK_CALL setSamplesPerExemplarBackprop(VeskHandle handle, int32_t samples);
VESK_API int32_t VESK_CALL getSamplesPerExemplarBackprop(VeskHandle handle, int32_t* samples);
VESK_API int32_t VESK_CALL isDynamicNetwork(VeskHandle handle, VeskBool* dynamic);
VESK_API int32_t VESK_CALL getNumberOfTDNNAxons(VeskHandle handle, int32_t* count);
VESK_API int32_t VESK_CALL setNumberOfTDNNAxonTaps(VeskHandle handle, int32_t axon, int32_t taps);
VESK_API int32_t VESK_CALL getNumberOfTDNNAxonTaps(VeskHandle handle, int32_t axon, int32_t* taps);
VESK_API int32_t VESK_CALL setOnEpochEndedFunctionPointer(VeskHandle handle,
                                                          VeskEpochEndedFunction function);
VESK_API int32_t VESK_CALL getCurrentCost(VeskHandle handle, double* cost);
VESK_API int32_t VESK_CALL getCurrentCrossValidationCost(VeskHandle handle, double* cost);
VESK_API int32_t VESK_CALL setInputDataMask(VeskHandle handle, const int32_t* mask);
VESK_API int32_t VESK_CALL getInputDataMask(VeskHandle handle, int32_t* mask);
VESK_API int32_t VESK_CALL removeInputDataMask(VeskHandle handle);
VESK_API int32_t VESK_CALL setUseRecencyOfObservationScaling(VeskHandle handle, VeskBool use);
VESK_API int32_t VESK_CALL setUseDirectionOfChangeScaling(VeskHandle handle, VeskBool use);
VESK_API int32_t VESK_CALL setUseMagnitudeOfChangeScaling(VeskHandle handle, VeskBool use);
VESK_API int32_t VESK_CALL setSmallChangeScale(VeskHandle handle, double scale);
VESK_API int32_t VESK_CALL setLargeChangeScale(VeskHandle handle, double scale);
VESK_API int32_t VESK_CALL setRightDirectionScale(VeskHandle handle, double scale);
VESK_API int32_t VESK_CALL setWrongDirectionScale(VeskHandle handle, double scale);
VESK_API int32_t VESK_CALL setSmallChangeRightDirectionScale(VeskHandle handle, double scale);
VESK_API int32_t VESK_CALL setLargeChangeRightDirectionScale(VeskHandle handle, double scale);
VESK_API int32_t VESK_CALL setSmallChangeWrongDirectionScale(VeskHandle handle, double scale);
VESK_API int32_t VESK_CALL setLargeChangeWrongDirectionScale(VeskHandle handle, double scale);
VESK_API int32_t VESK_CALL setDiscountRate(VeskHandle handle, double rate);
VESK_API int32_t VESK_CALL setDataPreDifferenced(VeskHandle handle, VeskBool differenced);
VESK_API int32_t VESK_CALL setGradientDescentMethod(VeskHandle handle, int32_t method);
VESK_API int32_t VESK_CALL getGradientDescentMethod(VeskHandle handle, int32_t* method);
VESK_API int32_t VESK_CALL setOutputLayerTransferFunction(VeskHandle handle, int32_t function);
VESK_API int32_t VESK_CALL getOutputLayerTransferFunction(VeskHandle handle, int32_t* function);
VESK_API int32_t VESK_CALL setHiddenLayerTransferFunction(VeskHandle handle, int32_t layer,
                                                          int32_t function);
VESK_API int32_t VESK_CALL getHiddenLayerTransferFunction(VeskHandle handle, int32_t layer,
                                                          int32_t* function);
VESK_API int32_t VESK_CALL setHiddenLayerBeta(VeskHandle handle, int32_t layer, double beta);
VESK_API int32_t VESK_CALL getHiddenLayerBeta(VeskHandle handle, int32_t layer, double* beta);
VESK_API int32_t VESK_CALL setOutputLayerBeta(VeskHandle handle, double beta);
VESK_API int32_t VESK_CALL getOutputLayerBeta(VeskHandle handle, double* beta);
VESK_API int32_t VESK_CALL setHiddenLayerBiasVariance(VeskHandle handle, int32_t layer,
                                                      double variance);
VESK_API int32_t VESK_CALL getHiddenLayerBiasVariance(VeskHandle handle, int32_t layer,
                                                      double* variance);
VESK_API int32_t VESK_CALL setOutputLayerBiasVariance(VeskHandle handle, double variance);
VESK_API int32_t VESK_CALL getOutputLayerBiasVariance(VeskHandle handle, double* variance);
VESK_API int32_t VESK_CALL getMAPE(VeskHandle handle, int32_t rows, const double* inputs,
                                   const double* desired, int32_t output, double* mape);

#ifdef __cplusplus
}
#endif

/* ---- Texts of the result codes (in this header only; not an export) ---------------------------
 * What code means when function (an export's name, such as "loadWeights") returns it, as a short
 * English phrase without a full stop: "the weight file cannot be opened". function may be NULL or
 * any other name, which gives the general meaning of the code. The text is static storage; it is
 * never NULL and never needs freeing. */
static inline const char* veskResultText(const char* function, int32_t code) {
  const char* f = function != NULL ? function : "";
  switch (code) {
    case VESK_OK:
      return "success";
    case 1:
      if (strcmp(f, "createNetwork") == 0) return "unrecognised network kind";
      if (strcmp(f, "loadWeights") == 0) return "the weight file cannot be opened";
      if (strcmp(f, "saveWeights") == 0) return "the weight file cannot be written";
      return "not available on a recall network";
    case 2:
      if (strcmp(f, "loadWeights") == 0) {
        return "a network section is missing, sized wrongly or unreadable";
      }
      if (strcmp(f, "getBestWeightsPathName") == 0) return "the buffer is too small";
      if (strcmp(f, "getCostData") == 0) return "no costs recorded yet";
      if (strcmp(f, "getCrossValidationCostData") == 0) {
        return "no cross-validation costs recorded yet";
      }
      if (strcmp(f, "train") == 0) return "training ran, but the last best-weights save failed";
      return "not supported by this network design";
    case 3:
      if (strcmp(f, "createNetwork") == 0) return "network kind 2 is not provided by this library";
      if (strcmp(f, "loadWeights") == 0) {
        return "a normalization section disagrees with the network";
      }
      if (strcmp(f, "train") == 0) {
        return "the rows are not a multiple of the samples per exemplar, or the normalization "
               "coefficients computed from them are not finite";
      }
      return "the kind, a normalization section or the rows do not fit the network";
    case VESK_BAD_EPOCHS:
      return "the epoch count is zero or negative";
    case VESK_OUT_OF_MEMORY:
      return "out of memory";
    case VESK_INTERNAL_ERROR:
      return "internal error in the library";
    case VESK_PATH_TOO_LONG:
      return "the path is longer than 254 bytes";
    default:
      return "unknown result code";
  }
}

#endif /* VESK_VESK_H */
