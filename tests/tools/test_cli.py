"""The vesk program from the outside: arguments, CSV errors, info on hand-made weight files."""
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
               "flow", "--ahead", "2", "--cv", "5", "--test", "0.1")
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


def test_exemplars_are_the_same_from_python(vesk, tmp_path):
    import sys
    sys.path.insert(0, str(SOURCE_DIR / "python"))
    from vesk.exemplars import exemplars

    series = two_series(tmp_path / "series.csv", rows=80)
    assert vesk("exemplars", series, "--out-dir", "cli", "--columns", "rain,flow").code == 0
    exemplars(series, out_dir=tmp_path / "py", columns=["rain", "flow"])
    for part in ("train", "cv", "test"):
        assert (tmp_path / "cli" / f"{part}.csv").read_bytes() == \
            (tmp_path / "py" / f"{part}.csv").read_bytes()


@pytest.mark.parametrize("arguments, message", [
    (["--columns", "snow"], "series.csv: no column 'snow'; the header names month, flow, rain"),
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
