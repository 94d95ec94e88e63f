"""The vesk program from the outside: arguments, CSV errors, info on hand-made weight files."""
import pytest

from conftest import FIXTURES, write_rows

COMMANDS = ["train", "predict", "sensitivity", "invert", "info"]
HEADER = [f"x{i}" for i in range(1, 45)] + ["y"]


def row(value=1.0, width=45):
    return [value] * width


@pytest.fixture
def good(tmp_path):
    return write_rows(tmp_path / "good.csv", [row(0.5), row(1.5)], HEADER)


def one_error_line(run, expected, code=1):
    assert run.code == code, run
    assert run.err == expected + "\n", run
    assert run.out == ""


# ---- arguments ----------------------------------------------------------------------------------

def test_the_program_lists_its_commands(vesk):
    run = vesk("--help")
    assert run.code == 0
    for command in COMMANDS:
        assert f"\n  {command} " in run.out


@pytest.mark.parametrize("command", COMMANDS)
def test_every_command_has_help(vesk, command):
    run = vesk(command, "--help")
    assert run.code == 0, run
    assert f"Usage: vesk {command} [OPTIONS]" in run.out


def test_train_help_says_how_chunks_and_best_costs_behave(vesk):
    text = vesk("train", "--help").out
    assert "200/gcd(R,200)" in text
    assert "the library's own rule" in text
    assert "no --chunk changes which weights are kept" in text
    assert "--single-call" in text


def test_a_command_is_required(vesk):
    one_error_line(vesk(), "vesk: A subcommand is required (see 'vesk --help')", code=2)


def test_required_options_are_named(vesk, good):
    one_error_line(vesk("train", good, "--out", "net.wts"),
                   "vesk train: --epochs is required (see 'vesk train --help')", code=2)
    one_error_line(vesk("invert", "net.wts", "--desired", "1"),
                   "vesk invert: --start is required (see 'vesk invert --help')", code=2)


def test_a_number_option_must_be_a_number(vesk, good):
    run = vesk("train", good, "--out", "net.wts", "--epochs", "many")
    assert run.code == 2 and run.err.count("\n") == 1 and "--epochs" in run.err, run


@pytest.mark.parametrize("arguments, message", [
    (["--epochs", "0"], "--epochs must be at least 1"),
    (["--epochs", "5", "--cv", "cv.csv", "--cv-fraction", "0.2"],
     "--cv excludes --cv-fraction (see 'vesk train --help')"),
    (["--epochs", "5", "--cv-fraction", "1.5"], "--cv-fraction must lie between 0 and 1"),
    (["--epochs", "5", "--no-normalize", "--input-range", "-1", "1"],
     "--no-normalize cannot be combined with --input-range or --output-range"),
    (["--epochs", "5", "--input-range", "1", "-1"], "--input-range: LO must be below HI"),
    (["--epochs", "5", "--single-call", "--chunk", "10"],
     "--single-call cannot be combined with --chunk"),
    (["--epochs", "5", "--progress", "loud"],
     "--progress: loud not in {auto,bar,lines,none} (see 'vesk train --help')"),
])
def test_train_refuses_bad_options(vesk, good, arguments, message):
    one_error_line(vesk("train", good, "--out", "net.wts", *arguments), "vesk train: " + message,
                   code=2)


def test_a_chunk_must_end_at_a_weight_update(vesk, tmp_path):
    data = write_rows(tmp_path / "ten.csv", [row(i) for i in range(10)])
    one_error_line(vesk("train", data, "--out", "net.wts", "--epochs", "100", "--chunk", "30"),
                   "vesk train: --chunk 30 does not end at a weight update with 10 training rows;"
                   " use a multiple of 20", code=2)


def test_train_checks_output_directories_before_anything_else(vesk, good, tmp_path):
    one_error_line(vesk("train", "missing.csv", "--epochs", "5", "--out", "no/such/net.wts"),
                   "vesk train: no/such/net.wts: cannot write the weights into 'no/such': No such "
                   "file or directory")


# ---- CSV errors ---------------------------------------------------------------------------------

@pytest.mark.parametrize("command", ["train", "predict", "sensitivity"])
def test_a_missing_data_file_is_named(vesk, command):
    arguments = {"train": ["missing.csv", "--epochs", "5", "--out", "net.wts"],
                 "predict": ["net.wts", "missing.csv"],
                 "sensitivity": ["net.wts", "missing.csv"]}[command]
    one_error_line(vesk(command, *arguments),
                   f"vesk {command}: missing.csv: cannot open: No such file or directory")


def test_a_row_of_43_values_is_refused_naming_file_and_line(vesk, tmp_path):
    data = write_rows(tmp_path / "short.csv", [row(), row(width=43), row()], HEADER)
    one_error_line(vesk("train", data.name, "--epochs", "5", "--out", "net.wts"),
                   "vesk train: short.csv:3: found 43 values; expected 45 (44 inputs and the "
                   "desired value) like the header")
    assert not (tmp_path / "net.wts").exists()


def test_training_rows_need_the_desired_value(vesk, tmp_path):
    data = write_rows(tmp_path / "inputs.csv", [row(width=44)])
    one_error_line(vesk("train", data.name, "--epochs", "5", "--out", "net.wts"),
                   "vesk train: inputs.csv:1: found 44 values; expected 45 (44 inputs and the "
                   "desired value)")


def test_a_number_that_does_not_parse_is_refused(vesk, tmp_path):
    rows = [row(), row()]
    rows[1][6] = "1.2.3"
    data = write_rows(tmp_path / "bad.csv", rows)
    one_error_line(vesk("train", data.name, "--epochs", "5", "--out", "net.wts"),
                   "vesk train: bad.csv:2: value 7 ('1.2.3') is not a number")
    assert not (tmp_path / "net.wts").exists()


def test_a_cross_validation_file_is_checked_too(vesk, good, tmp_path):
    cv = write_rows(tmp_path / "cv.csv", [row(), row(width=46)])
    one_error_line(vesk("train", good.name, "--cv", cv.name, "--epochs", "5", "--out", "net.wts"),
                   "vesk train: cv.csv:2: found 46 values; expected 45 (44 inputs and the "
                   "desired value) like the rows above")


@pytest.mark.parametrize("command", ["predict", "sensitivity"])
def test_recall_commands_accept_44_or_45_values(vesk, tmp_path, command):
    data = write_rows(tmp_path / "mixed.csv", [row(width=44), row(width=45)])
    one_error_line(vesk(command, "net.wts", data.name),
                   f"vesk {command}: mixed.csv:2: found 45 values; expected 44 (44 inputs) like "
                   "the rows above")
    data = write_rows(tmp_path / "wide.csv", [row(width=50)])
    one_error_line(vesk(command, "net.wts", data.name),
                   f"vesk {command}: wide.csv:1: found 50 values; expected 44 (44 inputs) or 45 "
                   "(44 inputs and the desired value)")


def test_predict_names_a_missing_weight_file(vesk, good):
    one_error_line(vesk("predict", "missing.wts", good.name, "--out", "pred.csv"),
                   "vesk predict: missing.wts: cannot open the weight file")


def test_predict_writes_nothing_when_it_fails(vesk, good, tmp_path):
    vesk("predict", "missing.wts", good.name, "--out", "pred.csv")
    assert sorted(path.name for path in tmp_path.iterdir()) == ["good.csv"]


def test_invert_needs_one_start_row_or_a_row_number(vesk, good):
    one_error_line(vesk("invert", "net.wts", "--start", good.name, "--desired", "1"),
                   "vesk invert: good.csv: holds 2 rows; pick the starting one with --row")
    one_error_line(vesk("invert", "net.wts", "--start", good.name, "--desired", "1", "--row", "3"),
                   "vesk invert: good.csv: --row 3 but the file holds 2 rows", code=2)


# ---- info on hand-made weight files ---------------------------------------------------------------

def test_info_describes_a_learning_network_file(vesk):
    run = vesk("info", FIXTURES / "learning.wts")
    assert run.code == 0, run
    lines = [line.split() for line in run.out.splitlines()]
    assert ["version:", "243"] in lines
    assert ["comment:", "//", "Saved", "During", "Training,", "Epoch", "12"] in lines
    assert "learning network (all 8 learning sections present)" in run.out
    assert "1 tap per input (44 inputs, 44 values into hidden1Synapse)" in run.out
    # The fixture's values (see fixtures/make_weight_files.py): 220 = 44 * 1 tap * 5 weights from
    # -0.11 to 0.109, and 220 + 5 + 5 + 1 = 231 trainable.
    assert ["hidden1Synapse", "FullSynapse", "220", "weights", "range", "-0.11", "..",
            "0.109"] in lines
    assert ["hidden1Axon", "TanhAxon", "5", "biases", "range", "0.1", "..", "0.5"] in lines
    assert ["outputSynapse", "FullSynapse", "5", "weights", "range", "-1.5", "..", "2.5"] in lines
    assert ["outputAxon", "BiasAxon", "1", "bias", "range", "0.25", "..", "0.25"] in lines
    assert ["weights:", "231", "trainable", "(+44", "memory", "parameters)"] in lines
    assert "inputs    44 channels, scale 0.01 .. 0.44, offset -1.33 .. -0.9" in run.out
    assert "desired   1 channel, scale 0.009 .. 0.009, offset -0.9 .. -0.9" in run.out
    assert "problems" not in run.out


def test_info_describes_a_recall_file_with_two_taps(vesk):
    run = vesk("info", FIXTURES / "recall-2taps.wts")
    assert run.code == 0, run
    assert "comment:       none" in run.out
    assert "recall network (no learning sections)" in run.out
    assert "2 taps per input (44 inputs, 88 values into hidden1Synapse)" in run.out
    # 440 = 44 * 2 taps * 5; 440 + 5 + 5 + 1 = 451.
    assert "451 trainable" in run.out
    assert "inputs    none" in run.out and "desired   none" in run.out


def test_info_lists_the_problems_of_a_broken_file(vesk):
    run = vesk("info", "broken.wts", cwd=FIXTURES)
    assert run.code == 1, run
    problems = run.out[run.out.index("problems:\n"):].splitlines()[1:]
    assert [line.strip() for line in problems] == [
        "broken.wts:3: inputAxon: 3 weights for 44 elements",
        "broken.wts:3: inputAxon: the memory length is missing or not a whole number",
        "broken.wts:8: hidden1Synapse: the weight count says 220 but 2 values follow",
        "broken.wts: no '#outputAxon BiasAxon' section",
        "broken.wts:18: inputFile: 43 channels, the network has 44",
    ]
    assert run.err == ("vesk info: broken.wts: 5 problems (listed above); the library would not "
                       "read this file as intended\n")


def test_info_refuses_a_file_that_is_not_a_weight_file(vesk, good):
    one_error_line(vesk("info", good.name), "vesk info: good.csv: not a vesk weight file (no "
                                            "'#inputAxon LaguarreAxon' section)")


def test_info_names_a_missing_file(vesk):
    one_error_line(vesk("info", "missing.wts"),
                   "vesk info: missing.wts: cannot open: No such file or directory")
