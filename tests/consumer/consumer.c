/* A minimal host: creates both kinds of network through the installed header and library, asks
 * for the version and the sizes, computes one response, and reports what it saw, with the
 * header's text for a failed load. */
#include <stdio.h>
#include <vesk/vesk.h>

int main(void) {
  int32_t version = 0, inputs = 0, outputs = 0, code = 0;
  VeskHandle recall, learning;
  double in[44] = {0}, out[1] = {0};
  if (getVersionNumber(&version) != VESK_OK || version != 501) return 1;
  if (createNetwork(&recall, VESK_KIND_RECALL) != VESK_OK) return 2;
  if (getInputOutputInfo(recall, &inputs, &outputs) != VESK_OK || inputs != 44 || outputs != 1) {
    return 3;
  }
  if (getResponse(recall, 1, in, out) != VESK_OK) return 4;
  if (createNetwork(&learning, VESK_KIND_LEARNING) != VESK_OK) return 5;
  /* Training settings exist on a learning network only. */
  if (setCrossValidationEnabled(recall, 1) != VESK_NOT_AVAILABLE) return 6;
  if (setCrossValidationEnabled(learning, 1) != VESK_OK) return 7;
  code = loadWeights(recall, "no-such-directory/net.wts");
  if (code != VESK_CANNOT_OPEN) return 8;
  printf("loadWeights: %s\n", veskResultText("loadWeights", code));
  destroyNetwork(learning);
  destroyNetwork(recall);
  printf("vesk %d: %d inputs, %d output\n", (int)version, (int)inputs, (int)outputs);
  return 0;
}
