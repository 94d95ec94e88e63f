"""The vesk program from the outside: arguments, CSV errors, info on hand-made weight files."""
import math
import os
import re

import pytest

from conftest import FIXTURES, SOURCE_DIR, write_rows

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


def test_train_help_is_true_to_the_input_memory(vesk):
    text = vesk("train", "--help").out
    assert "--output-range LO HI " in text and " x 2" not in text
    assert "Even the first tap is a filter" in text
    assert "Training does not change MU" in text
    assert "adapt" not in text and "the input alone" not in text


def test_predict_help_names_the_range_training_chose(vesk):
    text = " ".join(vesk("predict", "--help").out.split())
    assert "the range its probe chose or --input-range set" in text
    assert "5.6% for +-0.9, 450% for +-0.1" in text


def test_train_help_says_how_chunks_and_best_costs_behave(vesk):
    text = vesk("train", "--help").out
    assert "200/gcd(R,200)" in text
    assert "the library's own rule" in text
    assert "no --chunk changes which weights are kept" in text
    assert "--single-call" in text


def test_a_command_is_required(vesk):
    one_error_line(vesk(), "vesk: A subcommand is required (see 'vesk --help')", code=2)


@pytest.mark.parametrize("word, message", [
    ("trian", "unknown command 'trian'; did you mean 'train'?"),
    ("predcit", "unknown command 'predcit'; did you mean 'predict'?"),
    ("inof", "unknown command 'inof'; did you mean 'info'?"),
    ("fit", "unknown command 'fit'; the commands are exemplars, train, predict, sensitivity, invert, info"),
])
def test_an_unknown_command_is_named_with_the_closest_one(vesk, word, message):
    one_error_line(vesk(word, "data.csv"), f"vesk: {message} (see 'vesk --help')", code=2)


def test_the_version_names_the_project_and_the_library_interface(vesk):
    run = vesk("--version")
    assert run.code == 0 and run.err == "", run
    version = (SOURCE_DIR / "CMakeLists.txt").read_text().split("project(vesk VERSION ")[1].split()[0]
    assert run.out == f"vesk {version} (library interface 501)\n"


def test_required_options_are_named(vesk, good):
    one_error_line(vesk("train", good, "--epochs", "5"),
                   "vesk train: --out is required (see 'vesk train --help')", code=2)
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
    (["--epochs", "5", "--cv-fraction", "nan"], "--cv-fraction must lie between 0 and 1"),
    (["--epochs", "5", "--cv-fraction", "inf"], "--cv-fraction must lie between 0 and 1"),
    (["--epochs", "5", "--input-range", "-inf", "inf"], "--input-range: '-inf' is not a finite number"),
    (["--epochs", "5", "--input-range", "nan", "1"], "--input-range: 'nan' is not a finite number"),
    (["--epochs", "5", "--input-range", "0", "1000.5"],
     "--input-range: LO and HI must be finite numbers within -1000 and 1000"),
    (["--epochs", "5", "--output-range", "-1e308", "1e308"],
     "--output-range: LO and HI must be finite numbers within -1000 and 1000"),
    (["--epochs", "5", "--output-range", "0", "1000.5"],
     "--output-range: LO and HI must be finite numbers within -1000 and 1000"),
    (["--epochs", "5", "--chunk", "-4"], "--chunk must be at least 1"),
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
        "broken.wts: the library's recall network refuses it: loadWeights 2 (a network section is "
        "missing, sized wrongly or unreadable): Number of taps in TDNNAxon out of range. Read 1, "
        "more than the file has values for.",
    ]
    assert run.err == ("vesk info: broken.wts: 6 problems (listed above); the library would not "
                       "read this file as intended\n")


def test_info_reports_what_the_library_answers_for_each_kind(vesk):
    run = vesk("info", FIXTURES / "recall-2taps.wts")
    assert run.code == 0, run
    library = run.out[run.out.index("library:\n"):].splitlines()[1:3]
    assert [line.split()[:3] for line in library] == [["recall", "loadWeights", "0"],
                                                      ["learning", "loadWeights", "2"]]


@pytest.mark.parametrize("change, shown, problem", [
    # Both kinds refuse a file that lacks one learning section; its text alone is well formed.
    (lambda text: text.replace("#criterion L2Criterion", "#criterion L3Criterion"),
     "recall sections and 7 of 8 learning sections",
     "broken.wts: the library's learning network refuses it: loadWeights 2"),
    # A NaN output scale is no coefficient: the library refuses it with 3.
    (lambda text: re.sub(r"(#desiredFile File\n1\n)\S+", r"\1nan", text),
     "desired   1 channel, 1 pair not finite",
     "broken.wts: the library's recall network refuses it: loadWeights 3"),
    # A Levenberg-Marquardt block is held for at most 2048 weights; the library says so.
    (lambda text: re.sub(r"(#control DynamicControl\n)[^#]*",
                         r"\g<1>0\n1e9\n2\n1\n0\n0\n0\n1e-2\n1e-2\n9999.9\n2049\n1\n0\n0\n0\n0\n\n",
                         text),
     "says: Number of weights in LMGlobals out of range. Read 2049, valid range is 0-2048.",
     "broken.wts: the library's recall network refuses it: loadWeights 2"),
])
def test_info_lists_the_library_refusals(vesk, tmp_path, change, shown, problem):
    text = change((FIXTURES / "learning.wts").read_text())
    (tmp_path / "broken.wts").write_text(text)
    run = vesk("info", "broken.wts")
    assert run.code == 1, run
    assert shown in run.out
    problems = [line.strip() for line in run.out[run.out.index("problems:\n"):].splitlines()[1:]]
    assert any(line.startswith(problem) for line in problems), run


def test_info_refuses_a_file_that_is_not_a_weight_file(vesk, good):
    one_error_line(vesk("info", good.name), "vesk info: good.csv: not a vesk weight file (no "
                                            "'#inputAxon LaguarreAxon' section)")


def test_info_names_a_missing_file(vesk):
    one_error_line(vesk("info", "missing.wts"),
                   "vesk info: missing.wts: cannot open: No such file or directory")


def test_info_reads_the_sections_and_the_version_the_library_writes(vesk, tmp_path):
    rows = [[round(math.sin(0.37 * r + 0.11 * c), 3) for c in range(45)] for r in range(40)]
    write_rows(tmp_path / "data.csv", rows, HEADER)
    assert vesk("train", "data.csv", "--epochs", "1", "--out", "net.wts").code == 0
    text = (tmp_path / "net.wts").read_text()
    version = re.match(r"#VeskWeightFileVersion (\d+);\n", text).group(1)
    headers = re.findall(r"^#(\S+) (\S+)$", text, re.M)[1:]
    run = vesk("info", "net.wts")
    assert run.code == 0, run
    assert ["version:", version] in [line.split() for line in run.out.splitlines()]
    # The forward chain and the control, in the order written.
    rows = run.out[run.out.index("sections:\n"):].splitlines()[1:7]
    assert [tuple(row.split()[:2]) for row in rows] == headers[:6]
    # The learning sections: info counts every one the library writes, and misses each one taken.
    learning = headers[6:headers.index(("inputFile", "File"))]
    assert f"learning network (all {len(learning)} learning sections present)" in run.out
    for instance, class_name in learning:
        cut = text.replace(f"#{instance} {class_name}\n", f"#{instance} Other\n")
        (tmp_path / "cut.wts").write_text(cut)
        assert (f"recall sections and {len(learning) - 1} of {len(learning)} learning sections "
                f"(missing: {instance} {class_name})") in vesk("info", "cut.wts").out


# ---- what must not hurt -------------------------------------------------------------------------

def test_a_plot_name_with_gnuplot_commands_runs_none(vesk, good, tmp_path):
    name = 'x\nsystem("touch pwned")\n.svg'
    run = vesk("predict", FIXTURES / "learning.wts", good.name, "--out", "pred.csv", "--plot", name)
    assert run.code == 0, run
    assert not (tmp_path / "pwned").exists()
    assert "<svg" in (tmp_path / name).read_text()


def snapshot(directory):
    """Every entry under directory with its bytes and modification time (links as links)."""
    state = {}
    for path in sorted(directory.rglob("*")):
        status = path.lstat()
        content = path.readlink() if path.is_symlink() else (
            path.read_bytes() if path.is_file() else None)
        state[str(path.relative_to(directory))] = (content, status.st_mtime_ns)
    return state


def same_file_setup(tmp_path):
    """d.csv, row.csv, net.wts, cv.csv, a hard link and symbolic links to them, a dangling link
    and a link to the directory itself."""
    write_rows(tmp_path / "d.csv", [row(0.5), row(1.5)], HEADER)
    write_rows(tmp_path / "row.csv", [row(0.5, width=44)])
    write_rows(tmp_path / "cv.csv", [row(0.5), row(1.0)])
    (tmp_path / "net.wts").write_bytes((FIXTURES / "learning.wts").read_bytes())
    (tmp_path / "hard.csv").hardlink_to(tmp_path / "d.csv")
    (tmp_path / "cv-link.csv").symlink_to("cv.csv")
    (tmp_path / "later.csv").symlink_to("costs.csv")  # dangling until costs.csv exists
    (tmp_path / "here").symlink_to(".")
    (tmp_path / "sub").mkdir()


TRAIN = ["train", "d.csv", "--epochs", "5"]


@pytest.mark.parametrize("arguments, message", [
    (TRAIN + ["--out", "d.csv"], "d.csv: the weights would overwrite the training data"),
    (TRAIN + ["--out", "v.wts", "--costs", "v.wts"], "v.wts: the costs would overwrite the weights"),
    (TRAIN + ["--out", "v.wts", "--best", "sub/../v.wts"],
     "sub/../v.wts: the best weights would overwrite the weights (v.wts)"),
    (TRAIN + ["--out", "here/v.wts", "--plot", "v.wts"],
     "v.wts: the plot would overwrite the weights (here/v.wts)"),
    (TRAIN + ["--out", "hard.csv"], "hard.csv: the weights would overwrite the training data (d.csv)"),
    (TRAIN + ["--cv", "cv.csv", "--out", "cv-link.csv"],
     "cv-link.csv: the weights would overwrite the cross-validation data (cv.csv)"),
    (TRAIN + ["--init", "net.wts", "--out", "net.wts"],
     "net.wts: the weights would overwrite the initial weights"),
    (TRAIN + ["--out", "later.csv", "--costs", "costs.csv"],
     "costs.csv: the costs would overwrite the weights (later.csv)"),
    (["predict", "net.wts", "d.csv", "--out", "net.wts"],
     "net.wts: the predictions would overwrite the weights"),
    (["predict", "net.wts", "d.csv", "--out", "p.csv", "--plot", "./p.csv"],
     "./p.csv: the plot would overwrite the predictions (p.csv)"),
    (["sensitivity", "net.wts", "d.csv", "--out", "here/d.csv"],
     "here/d.csv: the sensitivities would overwrite the data (d.csv)"),
    (["invert", "net.wts", "--start", "row.csv", "--desired", "1", "--out", "row.csv"],
     "row.csv: the input row would overwrite the start row"),
])
def test_an_output_on_an_input_or_another_output_is_refused_and_nothing_changes(
        vesk, tmp_path, arguments, message):
    same_file_setup(tmp_path)
    before = snapshot(tmp_path)
    command = arguments[0]
    one_error_line(vesk(*arguments),
                   f"vesk {command}: {message}; choose another file name", code=2)
    assert snapshot(tmp_path) == before


@pytest.mark.parametrize("command, arguments, message", [
    ("invert", ["--desired", "inf"], "--desired must be a finite number"),
    ("invert", ["--desired", "1", "--tolerance", "nan"], "--tolerance must be a finite number, at least 0"),
    ("invert", ["--desired", "1", "--tolerance", "-1"], "--tolerance must be a finite number, at least 0"),
    ("invert", ["--desired", "1", "--tolerance", "inf"], "--tolerance must be a finite number, at least 0"),
    ("sensitivity", ["--dither", "nan"], "--dither must be a finite number"),
])
def test_recall_commands_refuse_numbers_that_are_not_finite(vesk, good, command, arguments,
                                                             message):
    common = {"invert": ["net.wts", "--start", good.name],
              "sensitivity": ["net.wts", good.name]}[command]
    one_error_line(vesk(command, *common, *arguments), f"vesk {command}: {message}", code=2)


def test_a_prediction_that_is_not_finite_fails_and_writes_nothing(vesk, good, tmp_path):
    # An output scale of 1e-310 maps every normalized output to an infinite raw value.
    text = (FIXTURES / "learning.wts").read_text()
    (tmp_path / "tiny.wts").write_text(
        text.replace("8.999999999999999e-03 -9.000000000000000e-01", "1e-310 -0.9"))
    run = vesk("predict", "tiny.wts", good.name, "--out", "p.csv", "--plot", "p.svg")
    assert run.code == 1 and run.out == "", run
    assert run.err.splitlines()[-1] == (
        "vesk predict: good.csv:2: the prediction is -inf, not a finite number; nothing was "
        "written (tiny.wts holds weights or coefficients too large for these inputs)")
    assert not (tmp_path / "p.csv").exists() and not (tmp_path / "p.svg").exists()


INPUT_AXON = "#inputAxon LaguarreAxon\n1\n44 1\n"


@pytest.mark.parametrize("replacements, problem", [
    ({INPUT_AXON: "#inputAxon LaguarreAxon\n1e300\n44 1\n"},
     "broken.wts:5: inputAxon: the tap count 1e300 is too large"),
    ({INPUT_AXON: "#inputAxon LaguarreAxon\ninf\n44 1\n"},
     "broken.wts:5: inputAxon: the tap count inf is too large"),
    ({INPUT_AXON: "#inputAxon LaguarreAxon\n0\n44 1\n"},
     "broken.wts:5: inputAxon: the tap count 0 lies outside 1 to 1000000"),
    ({INPUT_AXON: "#inputAxon LaguarreAxon\n1\n3037000500 3037000500\n"},
     "broken.wts:5: inputAxon: the row count 3037000500 lies outside 1 to 1000000"),
    # 10^12 hidden elements times 10^12 outputs: the weights needed pass 2^63.
    ({"#hidden1Axon TanhAxon\n5 1\n": "#hidden1Axon TanhAxon\n1000000 1000000\n",
      "#outputAxon BiasAxon\n1 1\n": "#outputAxon BiasAxon\n1000000 1000000\n"},
     "broken.wts: outputSynapse has 5 weights, its layers need more than 2^63"),
])
def test_info_reports_counts_it_cannot_use(vesk, tmp_path, replacements, problem):
    text = (FIXTURES / "learning.wts").read_text()
    for old, new in replacements.items():
        assert old in text
        text = text.replace(old, new)
    (tmp_path / "broken.wts").write_text(text)
    run = vesk("info", "broken.wts")
    assert run.code == 1, run
    problems = [line.strip() for line in run.out[run.out.index("problems:\n"):].splitlines()[1:]]
    assert problem in problems, run


def test_info_shows_a_version_the_library_reads_differently(vesk, tmp_path):
    text = (FIXTURES / "learning.wts").read_text()
    (tmp_path / "wide.wts").write_text(text.replace("#VeskWeightFileVersion 243;",
                                                    "#VeskWeightFileVersion 65779;"))
    run = vesk("info", "wide.wts")
    assert run.code == 0, run
    assert "version:       65779 (the library reads it as 243)\n" in run.out


def test_an_output_that_is_no_plain_file_is_written_where_it_is(vesk, good, tmp_path):
    # A rename over the name would replace the link, the other name's content or a device.
    (tmp_path / "real.csv").write_text("old\n")
    (tmp_path / "link.csv").symlink_to("real.csv")
    (tmp_path / "first.csv").write_text("old\n")
    os.link(tmp_path / "first.csv", tmp_path / "second.csv")
    for out, seen in [("link.csv", "real.csv"), ("first.csv", "second.csv"),
                      ("dangling.csv", "created.csv")]:
        if out == "dangling.csv":
            (tmp_path / out).symlink_to("created.csv")
        run = vesk("predict", FIXTURES / "recall-2taps.wts", good.name, "--out", out)
        assert run.code == 0, run
        assert (tmp_path / out).read_text() == (tmp_path / seen).read_text() != "old\n"
    assert (tmp_path / "link.csv").is_symlink() and (tmp_path / "dangling.csv").is_symlink()
    assert os.stat(tmp_path / "first.csv").st_ino == os.stat(tmp_path / "second.csv").st_ino


# ---- traps before training ----------------------------------------------------------------------

def test_constant_inputs_are_refused_with_their_names(vesk, tmp_path):
    # Two sensor channels padded with zeros to 44 inputs.
    rows = [[r, (r * 7) % 5] + [0.0] * 42 + [r * 0.5] for r in range(10)]
    write_rows(tmp_path / "padded.csv", rows, HEADER)
    run = vesk("train", "padded.csv", "--epochs", "1", "--out", "net.wts")
    assert run.code == 1 and run.out == "", run
    assert run.err.startswith("vesk train: padded.csv: inputs 3 (x3), 4 (x4), 5 (x5), 6 (x6) and "
                              "38 more are constant over the 10 training rows (input 3 is always "
                              "0)"), run
    assert "vesk exemplars" in run.err and "--allow-constant-inputs" in run.err
    assert not (tmp_path / "net.wts").exists()


def test_a_column_constant_only_over_the_training_rows_is_refused(vesk, tmp_path):
    rows = [[r + c for c in range(44)] + [r] for r in range(8)]
    for row in rows[:6]:
        row[9] = 2.5  # varies only in the rows --cv-fraction takes away
    write_rows(tmp_path / "data.csv", rows, HEADER)
    run = vesk("train", "data.csv", "--epochs", "1", "--cv-fraction", "0.25", "--out", "net.wts")
    assert run.code == 1, run
    assert "input 10 (x10) is constant over the 6 training rows left by --cv-fraction" in run.err


# ---- exemplars from series ----------------------------------------------------------------------

def two_series(path, rows=60):
    lines = ["month,flow,rain"] + [f"2000-{t:03d},{t * 1.5},{(t * 7) % 11}" for t in range(rows)]
    path.write_text("\n".join(lines) + "\n")
    return path


def test_exemplars_spread_lags_of_two_columns_over_the_inputs(vesk, tmp_path):
    run = vesk("exemplars", two_series(tmp_path / "series.csv"), "--out-dir", "ex", "--target",
               "flow", "--ahead", "2", "--cv", "5", "--test", "0.1", "--changes", "no")
    assert run.code == 0, run
    header = (tmp_path / "ex" / "train.csv").read_text().splitlines()[0].split(",")
    assert header[0] == "time" and len(header) == 46
    assert header[1:3] == ["flow(t-23)", "flow(t-22)"] and header[22] == "flow(t-2)"
    assert header[23] == "rain(t-23)" and header[44] == "rain(t-2)" and header[45] == "flow(t)"
    # 60 rows, 22 lags 2 steps ahead: the first exemplar is the row of time 23.
    first = (tmp_path / "ex" / "train.csv").read_text().splitlines()[1].split(",")
    assert first[0] == "2000-023" and first[1] == "0.0" and first[22] == "31.5"
    assert first[23] == "0" and first[45] == "34.5"
    sizes = [len((tmp_path / "ex" / f"{p}.csv").read_text().splitlines()) - 1
             for p in ("train", "cv", "test")]
    assert sizes == [28, 5, 4]  # 37 exemplars; 10 % of them is 3.7, rounded to 4
    assert "ex/train.csv: 28 rows (2000-023 to 2000-050)" in run.out
    assert "ex/test.csv: 4 rows (2000-056 to 2000-059)" in run.out


def test_a_trend_makes_exemplars_of_changes_which_predict_turns_back_into_levels(vesk, tmp_path):
    # flow rises 1.5 a row: every later value lies above the training part's.
    run = vesk("exemplars", two_series(tmp_path / "series.csv"), "--out-dir", "ex", "--target",
               "flow", "--ahead", "2", "--cv", "5", "--test", "0.1")
    assert run.code == 0, run
    assert "changes, not levels: 100 % of the later values of flow lie outside the training " \
        "part's 34.5 .. 75 (a trend)" in run.out, run
    lines = (tmp_path / "ex" / "train.csv").read_text().splitlines()
    header = lines[0].split(",")
    assert len(header) == 47 and header[1] == "flow(t-23)-flow(t-24)"
    assert header[44] == "rain(t-2)-rain(t-3)"
    assert header[45:] == ["flow(t)-flow(t-2)", "base"]
    # One row more of history: the first exemplar is the row of time 24, its inputs changes.
    first = lines[1].split(",")
    assert first[0] == "2000-024" and first[1:23] == ["1.5"] * 22
    assert first[23] == repr(float((1 * 7) % 11 - (0 * 7) % 11))  # rain(1) - rain(0)
    assert first[45:] == ["3.0", "33.0"]  # flow(24) - flow(22), and flow(22) as written
    sizes = [len((tmp_path / "ex" / f"{p}.csv").read_text().splitlines()) - 1
             for p in ("train", "cv", "test")]
    assert sizes == [27, 5, 4]  # 36 exemplars; 10 % of them is 3.6, rounded to 4

    # (flow's changes are all 1.5: constant inputs, here on purpose)
    run = vesk("train", "ex/train.csv", "--epochs", "20", "--input-range", "-0.1", "0.1",
               "--seed", "1", "--allow-constant-inputs", "--out", "net.wts", "--progress", "none")
    assert run.code == 0, run
    run = vesk("predict", "net.wts", "ex/test.csv", "--out", "pred.csv", "--plot", "pred.svg")
    assert run.code == 0 and "(changes, shown as levels: each row's base added back)" in run.out
    assert "<text>flow(t) in ex/test.csv, predicted by net.wts</text>" in (
        tmp_path / "pred.svg").read_text()
    rows = [line.split(",") for line in (tmp_path / "pred.csv").read_text().splitlines()[1:]]
    assert [float(row[2]) for row in rows] == [t * 1.5 for t in range(56, 60)]
    # The prediction is the base plus the network's change; levels near the series'.
    assert all(abs(float(row[3]) - float(row[2])) < 10 for row in rows)
    for value in ("no", "yes"):
        run = vesk("exemplars", "series.csv", "--out-dir", value, "--columns", "rain",
                   "--changes", value)
        assert run.code == 0 and ("base" in (tmp_path / value / "train.csv").read_text()) == (
            value == "yes"), run


@pytest.mark.parametrize("arguments, message", [
    (["--columns", "snow"], "series.csv: no column 'snow'; the header names month, flow, rain"),
    (["--changes", "maybe"], "--changes must be auto, yes or no"),
    (["--ahead", "2", "--cv", "30", "--test", "10"], "series.csv: 37 exemplars cannot be split into 30 "
     "cross-validation and 10 test rows and a training part"),
    (["--ahead", "0"], "--ahead must be at least 1"),
])
def test_exemplars_say_what_is_wrong(vesk, tmp_path, arguments, message):
    two_series(tmp_path / "series.csv")
    run = vesk("exemplars", "series.csv", "--out-dir", "ex", *arguments)
    assert run.code == 2 and run.err == f"vesk exemplars: {message}\n", run


def test_a_time_column_is_skipped_by_train_and_shown_by_predict(vesk, tmp_path, good):
    rows = [[f"t{r}"] + [r + c for c in range(44)] + [r] for r in range(3)]
    write_rows(tmp_path / "timed.csv", rows, ["time"] + HEADER)
    table = vesk("predict", FIXTURES / "learning.wts", "timed.csv")
    assert table.code == 0, table
    assert table.out.splitlines()[0] == "row,time,desired,predicted"
    assert table.out.splitlines()[1].startswith("1,t0,0,")
