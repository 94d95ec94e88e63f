"""Result codes of the library turned into exceptions."""
from typing import Optional

OK = 0
NOT_AVAILABLE = 1
NOT_SUPPORTED = 2
BAD_NORMALIZATION = 3
BAD_EPOCHS = 4
OUT_OF_MEMORY = -1
INTERNAL_ERROR = -2
PATH_TOO_LONG = -3
MAX_PATH_LENGTH = 254

# What a code means for one function, where it differs from the general meaning below: the texts
# of veskResultText in vesk.h, word for word.
_MEANINGS = {
    ("createNetwork", 1): "unrecognised network kind",
    ("createNetwork", 3): "network kind 2 is not provided by this library",
    ("loadWeights", 1): "the weight file cannot be opened",
    ("loadWeights", 2): "a network section is missing, sized wrongly or unreadable",
    ("loadWeights", 3): "a normalization section disagrees with the network",
    ("saveWeights", 1): "the weight file cannot be written",
    ("train", 2): "training ran, but the last best-weights save failed",
    ("train", 3): "the rows are not a multiple of the samples per exemplar, or the "
                  "normalization coefficients computed from them are not finite",
    ("getBestWeightsPathName", 2): "the buffer is too small",
    ("getCostData", 2): "no costs recorded yet",
    ("getCrossValidationCostData", 2): "no cross-validation costs recorded yet",
}
_GENERAL = {
    OK: "success",
    NOT_AVAILABLE: "not available on a recall network",
    NOT_SUPPORTED: "not supported by this network design",
    BAD_NORMALIZATION: "the kind, a normalization section or the rows do not fit the network",
    BAD_EPOCHS: "the epoch count is zero or negative",
    OUT_OF_MEMORY: "out of memory",
    INTERNAL_ERROR: "internal error in the library",
    PATH_TOO_LONG: f"the path is longer than {MAX_PATH_LENGTH} bytes",
}


def meaning(function: str, code: int) -> str:
    """What result code means when function returns it."""
    return _MEANINGS.get((function, code)) or _GENERAL.get(code) or "unknown result code"


class VeskError(Exception):
    """A library function returned a result code other than 0.

    code is the result code, function the exported function that returned it; str() says what
    went wrong.
    """

    def __init__(self, function: str, code: int, detail: Optional[str] = None) -> None:
        self.function = function
        self.code = code
        text = f"{function}: {meaning(function, code)} (result {code})"
        if detail:
            text += f": {detail}"
        super().__init__(text)


def check(function: str, code: int, detail: Optional[str] = None) -> None:
    """Raises VeskError unless code is 0."""
    if code != OK:
        raise VeskError(function, code, detail)
