"""Every vesk command on the bundled sunspot series. These need the working engine and run when
VESK_ENGINE_TESTS=1."""
import csv
import os
import re
import subprocess

import pytest

from conftest import SOURCE_DIR

pytestmark = pytest.mark.engine

# The 44 lags move together: the design's step sizes need a narrow normalized input range.
RANGE = ["--input-range", "-0.2", "0.2"]


@pytest.fixture
def trained(vesk, sunspots, tmp_path):
    run = vesk("train", sunspots / "train.csv", "--cv", sunspots / "cv.csv", "--epochs", "600",
               "--seed", "11", "--out", "net.wts", "--best", "best.wts", "--costs",
               "costs.csv", "--plot", "costs.svg")
    assert run.code == 0, run
    return run


def read_csv(path):
    with open(path, newline="") as handle:
        return list(csv.reader(handle))


def test_train_writes_weights_costs_and_plot_and_sums_up(trained, sunspots, tmp_path):
    lines = trained.out.splitlines()
    assert lines[0].startswith("trained 600 epochs on 200 rows, cross-validating on 30 rows in ")
    # The best weights are kept without extra calls: one call per chunk, a hundredth of the run.
    assert "(seed 11, 100 train calls)" in lines[0]
    assert lines[1].startswith("input range:      -0.")
    assert "(each range trained as the run, cross-validation cost at its best epoch: +-0.9 " \
        in lines[1]
    assert lines[2].startswith("final cost:       training ")
    assert lines[3].startswith("best cost:        ") and "(cross-validation) at epoch" in lines[3]
    assert "weights:          net.wts" in lines
    assert any(line.startswith("best weights:     best.wts (epoch ") for line in lines)
    assert "costs:            costs.csv" in lines and "cost plot:        costs.svg" in lines
    costs = read_csv(tmp_path / "costs.csv")
    assert costs[0] == ["epoch", "training_cost", "cv_cost"]
    assert len(costs) == 601 and costs[-1][0] == "600"
    assert float(costs[-1][1]) < float(costs[1][1])
    svg = (tmp_path / "costs.svg").read_text()
    assert "<svg" in svg
    # The title names the target column and the file.
    assert f"<text>Cost per epoch: SUNACTIVITY(t) in {sunspots / 'train.csv'}</text>" in svg
    assert "// Saved During Cross Validation, Epoch" in (tmp_path / "best.wts").read_text()


def test_progress_comes_as_lines_without_a_terminal(trained):
    progress = trained.err.splitlines()
    assert progress[0] == "probing input ranges..."
    # While the ranges train side by side, how far the slowest has come (costs are the ranges'
    # own); then the choice, and the chosen run's costs. Notes after the run aside.
    choice = next(k for k, line in enumerate(progress) if line.startswith("input range "))
    assert all(line.startswith("epoch ") and "training -" in line for line in progress[1:choice])
    after = [line for line in progress[choice + 1:] if not line.startswith("vesk train: note: ")]
    assert len(after) == 1 and re.match(r"epoch 600/600  training \d\.\d+e-\d+  ", after[0])
    assert "cross-validation" in after[0] and "elapsed" in after[0]


def test_progress_can_be_a_bar(vesk, sunspots):
    run = vesk("train", sunspots / "train.csv", "--epochs", "50", *RANGE, "--out", "net.wts",
               "--progress", "bar")
    assert run.code == 0, run
    assert run.err.count("\r") == 50 and run.err.endswith("\n")
    assert "100% epoch 50/50" in run.err


def test_chunks_and_a_single_call_give_the_same_weights(vesk, sunspots, tmp_path):
    for name, extra in [("single", ["--single-call"]), ("auto", []), ("seven", ["--chunk", "7"])]:
        run = vesk("train", sunspots / "train.csv", "--epochs", "70", *RANGE, "--seed", "4",
                   "--out", f"{name}.wts", *extra)
        assert run.code == 0, run
    single = (tmp_path / "single.wts").read_text()
    assert (tmp_path / "auto.wts").read_text() == single
    assert (tmp_path / "seven.wts").read_text() == single


def test_cv_fraction_takes_the_end_of_the_data(vesk, sunspots):
    run = vesk("train", sunspots / "train.csv", "--cv-fraction", "0.25", "--epochs", "20", *RANGE,
               "--out", "net.wts")
    assert run.code == 0, run
    assert "on 150 rows, cross-validating on 50 rows" in run.out


def test_init_continues_from_a_weight_file(vesk, trained, sunspots):
    run = vesk("train", sunspots / "train.csv", "--epochs", "10", "--init", "net.wts", "--out",
               "more.wts")
    assert run.code == 0, run


def test_predict_reports_the_error_figures_and_writes_a_plot(vesk, trained, sunspots, tmp_path):
    run = vesk("predict", "best.wts", sunspots / "test.csv", "--out", "pred.csv", "--plot",
               "pred.svg")
    assert run.code == 0, run
    figures = dict(line.split(":", 1) for line in run.out.splitlines()[1:])
    assert float(figures["mean squared error"]) > 0
    assert float(figures["R squared"]) > 0.5  # the held-out years, 1974-2008
    rows = read_csv(tmp_path / "pred.csv")
    assert rows[0] == ["row", "time", "desired", "predicted"] and len(rows) == 36
    assert rows[1][:3] == ["1", "1974", "34.5"] and rows[-1][1] == "2008"
    svg = (tmp_path / "pred.svg").read_text()
    assert f"<text>SUNACTIVITY(t) in {sunspots / 'test.csv'}, predicted by best.wts</text>" in svg
    # The figures of the summary, computed here from the predictions, in the row-by-row title.
    desired = [float(row[2]) for row in rows[1:]]
    predicted = [float(row[3]) for row in rows[1:]]
    mean = sum(desired) / len(desired)
    residual = sum((d - p) ** 2 for d, p in zip(desired, predicted))
    r2 = 1 - residual / sum((d - mean) ** 2 for d in desired)
    title = re.search(r"row by row: RMSE ([\d.]+), R\u00b2 = ([\d.]+)<", svg)
    assert title, svg
    assert float(title.group(1)) == pytest.approx((residual / len(desired)) ** 0.5, rel=1e-3)
    assert float(title.group(2)) == pytest.approx(r2, abs=5e-4)


def test_predict_without_desired_values_prints_the_predictions(vesk, trained, sunspots, tmp_path):
    inputs = [line.rsplit(",", 1)[0] for line in
              (sunspots / "test.csv").read_text().splitlines()]
    (tmp_path / "inputs.csv").write_text("\n".join(inputs) + "\n")
    run = vesk("predict", "net.wts", "inputs.csv")
    assert run.code == 0, run
    assert run.out.splitlines()[0] == "row,time,predicted" and len(run.out.splitlines()) == 36
    assert run.err == "predicted 35 rows of inputs.csv\n"


def test_sensitivity_sorts_the_44_inputs_by_size(vesk, trained, sunspots, tmp_path):
    run = vesk("sensitivity", "best.wts", sunspots / "test.csv", "--plot", "sens.svg")
    assert run.code == 0, run
    table = run.out.splitlines()[2:46]
    values = [float(line.split()[-2]) for line in table]
    assert values == sorted(values, reverse=True) and len(values) == 44
    assert table[0].split()[2].startswith("SUNACTIVITY(t-")  # named after the header
    assert "<svg" in (tmp_path / "sens.svg").read_text()


def test_invert_finds_an_input_row(vesk, trained, sunspots):
    run = vesk("invert", "net.wts", "--start", sunspots / "test.csv", "--row", "1", "--desired",
               "80")
    assert run.code == 0, run
    header, values = run.out.splitlines()
    assert header.startswith("SUNACTIVITY(t-44),") and len(values.split(",")) == 44
    assert "response at the found row:" in run.err


def test_invert_says_when_it_did_not_reach_the_desired_value(vesk, trained, sunspots, tmp_path):
    # 1000 is six times the largest yearly number the network was trained on.
    arguments = ["invert", "net.wts", "--start", sunspots / "test.csv", "--row", "1", "--desired",
                 "1000", "--out", "row.csv"]
    run = vesk(*arguments)
    assert run.code == 0, run
    assert run.err.startswith("vesk invert: note: the search did not reach the desired value: the "
                              "response at the found row is "), run
    (tmp_path / "row.csv").unlink()
    strict = vesk(*arguments, "--strict")
    assert strict.code == 1, strict
    assert strict.err.startswith("vesk invert: the search did not reach the desired value")
    assert (tmp_path / "row.csv").is_file()  # written all the same
    reached = vesk("invert", "net.wts", "--start", sunspots / "test.csv", "--row", "1",
                   "--desired", "80", "--strict")
    assert reached.code == 0 and "note" not in reached.err, reached


def test_predict_warns_about_inputs_beyond_the_training_range(vesk, trained, sunspots, tmp_path):
    # Whatever range the probe takes (at most -0.9..0.9 over a training span of 154.4), a lag of
    # 5000 goes beyond -1..1 normalized; rows 5 to 7 (file lines 6 to 8) get such a lag. The first
    # column of the exemplar files is the time, so input 44 is field 44.
    lines = (sunspots / "test.csv").read_text().splitlines()
    for r in (5, 6, 7):
        values = lines[r].split(",")
        values[44] = "5000"
        lines[r] = ",".join(values)
    (tmp_path / "far.csv").write_text("\n".join(lines) + "\n")
    run = vesk("predict", "best.wts", "far.csv", "--out", "pred.csv")
    assert run.code == 0, run
    assert run.err.startswith("vesk predict: warning: 3 of 35 rows have inputs beyond the range "
                              "the network was trained on (normalized beyond -1..1; first "
                              "far.csv:6, input 44 ("), run
    plain = vesk("predict", "best.wts", sunspots / "test.csv", "--out", "pred.csv")
    assert plain.code == 0 and plain.err == "", plain


def test_invert_refuses_a_recall_only_file(vesk, sunspots, tmp_path):
    from conftest import FIXTURES
    run = vesk("invert", FIXTURES / "recall-2taps.wts", "--start", sunspots / "test.csv", "--row",
               "1", "--desired", "80")
    assert run.code == 1
    assert run.err.endswith("a network section is missing or sized wrongly (this command needs a "
                            "file saved by a learning network, as vesk train writes)\n")


def test_info_describes_a_trained_file(vesk, trained):
    run = vesk("info", "best.wts")
    assert run.code == 0, run
    assert "learning network (all 8 learning sections present)" in run.out
    assert "comment:       // Saved During Cross Validation, Epoch" in run.out
    assert "input range:   -0." in run.out and "(chosen by the range probe)" in run.out
    assert "1 tap per input (44 inputs, 44 values into hidden1Synapse); memory parameter 0" \
        in run.out
    assert "inputs    44 channels" in run.out and "desired   1 channel" in run.out


def test_a_missing_gnuplot_skips_only_the_plot(vesk, sunspots, tmp_path):
    run = vesk("train", sunspots / "train.csv", "--epochs", "5", *RANGE, "--out", "net.wts",
               "--plot", "costs.svg", env={"VESK_GNUPLOT": "/no/such/gnuplot"})
    assert run.code == 0, run
    assert ("vesk: gnuplot not found (install gnuplot-nox); skipping the plot costs.svg\n"
            in run.err)
    assert (tmp_path / "net.wts").exists() and not (tmp_path / "costs.svg").exists()


def test_the_demo_trains_predicts_and_says_where_everything_went(tmp_path):
    build = os.environ.get("VESK_BUILD_DIR_FOR_DEMO")
    if not build:
        pytest.skip("VESK_BUILD_DIR_FOR_DEMO names the build to run the demo with")
    environment = dict(os.environ, VESK_DEMO_NO_BUILD="1", VESK_BUILD_DIR=build,
                       VESK_DEMO_DIR=str(tmp_path / "demo"))
    run = subprocess.run([str(SOURCE_DIR / "scripts" / "demo.sh")], env=environment,
                         capture_output=True, text=True, timeout=300, stdin=subprocess.DEVNULL)
    assert run.returncode == 0, run.stdout + run.stderr
    for name in ["sunspots.wts", "sunspots-best.wts", "costs.csv", "costs.svg", "predictions.csv",
                 "predictions.svg", "sensitivity.svg"]:
        assert (tmp_path / "demo" / name).is_file(), name
        assert str(tmp_path / "demo" / name) in run.stdout


def test_a_diverging_run_says_what_helps(vesk, sunspots):
    # With the full range the 44 lags make the fixed steps overshoot.
    run = vesk("train", sunspots / "train.csv", "--epochs", "100", "--seed", "1", "--out",
               "net.wts", "--progress", "none", "--input-range", "-0.9", "0.9")
    assert run.code == 0, run
    assert "a narrower --input-range (for example -0.2 0.2) often helps" in run.err


def test_a_training_that_ends_in_costs_that_are_not_finite_fails_and_keeps_the_old_weights(
        vesk, tmp_path):
    # Raw values of 1e200 overflow the squared error at once.
    values = [[(-1) ** (r + c) * 1e200 * (1 + c / 45) for c in range(45)] for r in range(20)]
    (tmp_path / "huge.csv").write_text("\n".join(",".join(map(repr, v)) for v in values) + "\n")
    (tmp_path / "net.wts").write_text("earlier weights\n")
    run = vesk("train", "huge.csv", "--no-normalize", "--epochs", "3", "--out", "net.wts",
               "--costs", "costs.csv", "--progress", "none")
    assert run.code == 1, run
    assert run.err.endswith(
        "vesk train: the training cost is not a finite number (first at epoch 1), so net.wts was "
        "not written; the values are too large for the network: train without --no-normalize\n")
    assert (tmp_path / "net.wts").read_text() == "earlier weights\n"
    assert (tmp_path / "costs.csv").read_text().splitlines()[1:] == ["1,inf", "2,inf", "3,inf"]


def test_the_best_label_stays_inside_the_frame_when_the_best_epoch_is_the_last(vesk, sunspots,
                                                                               tmp_path):
    run = vesk("train", sunspots / "train.csv", "--epochs", "20", *RANGE, "--seed", "3", "--out",
               "net.wts", "--plot", "costs.svg", "--progress", "none")
    assert run.code == 0 and "(training) at epoch 20\n" in run.out, run
    svg = (tmp_path / "costs.svg").read_text()
    # The frame is the closed path "M left,top L left,bottom L right,bottom ..."; the label is a
    # group translated to its anchor point.
    frame = re.search(r"d='M([\d.]+),([\d.]+) L\1,([\d.]+) L([\d.]+),\3 L\4,\2 L\1,\2 Z", svg)
    right = float(frame.group(4))
    label = re.search(r'translate\(([\d.]+),[\d.]+\)[^>]*text-anchor="(\w+)">\s*<text><tspan[^>]*>'
                      r'best<', svg)
    assert label, svg
    assert label.group(2) == "end" and float(label.group(1)) < right
    # The marker, a vertical dashed line at the last epoch, stands inside the frame, off its
    # right border.
    marker = re.search(r"stroke='rgb\(192,  57,  43\)' stroke-dasharray='[\d.,]+'  "
                       r"d='M([\d.]+),[\d.]+ L\1,", svg)
    assert marker, svg
    left = float(frame.group(1))
    assert left < float(marker.group(1)) < right - 0.01 * (right - left)


def r_squared(predict_run):
    figures = dict(line.split(":", 1) for line in predict_run.out.splitlines()[1:])
    return float(figures["R squared"])


@pytest.mark.quality
@pytest.mark.parametrize("seed", ["2024", "1", "2", "3", "4"])
def test_the_bundled_example_needs_no_hand_picked_setting(vesk, sunspots, seed):
    # No epochs, no range: the run stops on the cross-validation cost, the probe picks.
    run = vesk("train", sunspots / "train.csv", "--cv", sunspots / "cv.csv", "--seed", seed,
               "--out", "net.wts", "--best", "best.wts", "--progress", "none")
    assert run.code == 0, run
    assert "note:" not in run.err
    predicted = vesk("predict", "best.wts", sunspots / "test.csv", "--out", "pred.csv")
    assert predicted.code == 0, predicted
    # The held-out years 1974-2008; least squares on the same 44 lags gives 0.82.
    assert r_squared(predicted) >= 0.87


@pytest.mark.parametrize("rows_option, chunks", [
    ([], ["--chunk", "7"], ),
    (["--cv-fraction", "0.25"], ["--chunk", "8"]),  # 150 rows: check epochs every 4
])
def test_chunkings_keep_the_same_best_weights(vesk, sunspots, tmp_path, rows_option, chunks):
    cv = rows_option or ["--cv", str(sunspots / "cv.csv")]
    kept = {}
    for name, extra in [("default", []), ("chunked", chunks), ("fine", ["--chunk", "4"])]:
        run = vesk("train", sunspots / "train.csv", *cv, "--epochs", "120", *RANGE, "--seed", "5",
                   "--out", f"{name}.wts", "--best", f"{name}-best.wts", "--progress", "none",
                   *extra)
        assert run.code == 0, run
        kept[name] = (tmp_path / f"{name}-best.wts").read_text()
    assert kept["chunked"] == kept["default"] and kept["fine"] == kept["default"]
    # The kept epoch is the lowest cross-validation cost among the check epochs.
    costs_run = vesk("train", sunspots / "train.csv", *cv, "--epochs", "120", *RANGE, "--seed",
                     "5", "--out", "again.wts", "--costs", "costs.csv", "--progress", "none")
    assert costs_run.code == 0, costs_run
    rows = read_csv(tmp_path / "costs.csv")[1:]
    step = 4 if rows_option else 1
    checks = [(float(row[2]), int(row[0])) for row in rows if int(row[0]) % step == 0]
    best_epoch = min(checks)[1]
    assert f"// Saved During Cross Validation, Epoch {best_epoch}\n" in kept["default"]


def lagged_series(path, length=1200, delay=50):
    """A series whose value depends on the one delay steps back, beyond the 44 lags."""
    import random
    generator = random.Random(5)
    values = []
    for t in range(length):
        values.append(generator.gauss(0, 1) + (0.9 * values[t - delay] if t >= delay else 0.0))
    path.write_text("step,value\n" + "".join(f"{t},{v!r}\n" for t, v in enumerate(values)))
    return path


@pytest.mark.quality
def test_taps_and_memory_reach_further_back_than_the_inputs(vesk, tmp_path):
    run = vesk("exemplars", lagged_series(tmp_path / "lagged.csv"), "--out-dir", "lagged",
               "--time", "step", "--cv", "150", "--test", "206")
    assert run.code == 0, run
    errors = {}
    for name, memory in [("plain", []), ("memory", ["--taps", "10", "--memory", "0.3"])]:
        run = vesk("train", "lagged/train.csv", "--cv", "lagged/cv.csv", "--epochs", "300",
                   "--seed", "3", "--out", f"{name}.wts", "--best", f"{name}-best.wts",
                   "--progress", "none", *memory)
        assert run.code == 0, run
        predicted = vesk("predict", f"{name}-best.wts", "lagged/test.csv", "--out", "p.csv")
        figures = dict(line.split(":", 1) for line in predicted.out.splitlines()[1:])
        errors[name] = float(figures["mean squared error"])
    assert errors["memory"] < 0.6 * errors["plain"]
    info = vesk("info", "memory-best.wts")
    assert "10 taps per input (44 inputs, 440 values into hidden1Synapse); memory parameter" \
        in info.out
    assert "hidden1Synapse   FullSynapse     2200 weights" in info.out


def test_one_tap_is_a_filter_that_the_memory_parameter_sets_and_training_keeps(vesk, sunspots,
                                                                                tmp_path):
    predictions = {}
    for memory in ("0", "0.5"):
        run = vesk("train", sunspots / "train.csv", "--epochs", "20", "--seed", "5",
                   "--input-range", "-0.1", "0.1", "--memory", memory, "--out", f"m{memory}.wts",
                   "--progress", "none")
        assert run.code == 0, run
        run = vesk("predict", f"m{memory}.wts", sunspots / "test.csv", "--out", f"m{memory}.csv")
        assert run.code == 0, run
        predictions[memory] = (tmp_path / f"m{memory}.csv").read_text()
        info = vesk("info", f"m{memory}.wts")
        assert ("1 tap per input (44 inputs, 44 values into hidden1Synapse); memory parameter "
                f"{memory}\n") in info.out, info
    # The same seed and data: only the filter of the single tap differs.
    assert predictions["0"] != predictions["0.5"]


def section_words(path, header):
    """The words of a weight file section's body, up to the next '#'."""
    text = path.read_text()
    start = text.index(header + "\n") + len(header) + 1
    end = text.find("#", start)
    return text[start:end if end >= 0 else len(text)].split()


def test_fewer_lags_leave_the_other_inputs_unused_and_held_at_zero(vesk, tmp_path):
    run = vesk("exemplars", SOURCE_DIR / "data" / "sunspots.csv", "--out-dir", "few", "--lags",
               "4", "--cv", "30", "--test", "35")
    assert run.code == 0, run
    assert "inputs 4 lags of SUNACTIVITY, 40 unused (held at 0)" in run.out
    rows = read_csv(tmp_path / "few" / "train.csv")
    assert rows[0][1:6] == ["SUNACTIVITY(t-4)", "SUNACTIVITY(t-3)", "SUNACTIVITY(t-2)",
                            "SUNACTIVITY(t-1)", "unused1"]
    assert rows[0][-2:] == ["unused40", "SUNACTIVITY(t)"]
    assert all(row[5:45] == ["0"] * 40 for row in rows[1:])
    # Forty constant inputs, yet no refusal: they are held at 0 instead.
    for name, epochs in (("start", "1"), ("trained", "400")):
        run = vesk("train", "few/train.csv", "--cv", "few/cv.csv", "--epochs", epochs, "--seed",
                   "7", "--input-range", "-0.5", "0.5", "--out", f"{name}.wts", "--progress",
                   "none")
        assert run.code == 0, run
    # w[j * 44 + i]: the weight from input i to hidden element j. An input held at 0 sends no
    # gradient, so its weights keep the values they were drawn with; the lags' weights train.
    start = section_words(tmp_path / "start.wts", "#hidden1Synapse FullSynapse")[1:]
    trained = section_words(tmp_path / "trained.wts", "#hidden1Synapse FullSynapse")[1:]
    assert len(start) == len(trained) == 220
    for j in range(5):
        assert trained[j * 44 + 4:j * 44 + 44] == start[j * 44 + 4:j * 44 + 44]
        assert trained[j * 44:j * 44 + 4] != start[j * 44:j * 44 + 4]
    info = vesk("info", "trained.wts")
    assert "  data in   inputs 1-4; inputs 5-44 held at 0 (scale 0: unused)\n" in info.out, info
    run = vesk("sensitivity", "trained.wts", "few/test.csv", "--out", "sens.csv")
    assert "inputs 5-44 are held at 0 (unused) and count 0\n" in run.out, run
    sensitivities = read_csv(tmp_path / "sens.csv")[1:]
    assert all(float(row[2]) == 0.0 for row in sensitivities[4:])
    assert all(float(row[2]) > 0.0 for row in sensitivities[:4])
    # Whatever an unused column holds, predictions do not move.
    test = read_csv(tmp_path / "few" / "test.csv")
    noisy = [test[0]] + [row[:5] + [str(k + 0.5)] * 40 + row[45:] for k, row in enumerate(test[1:])]
    write_csv = "\n".join(",".join(row) for row in noisy) + "\n"
    (tmp_path / "noisy.csv").write_text(write_csv)
    plain = vesk("predict", "trained.wts", "few/test.csv", "--out", "plain.csv")
    moved = vesk("predict", "trained.wts", "noisy.csv", "--out", "noisy-pred.csv")
    assert plain.code == 0 and moved.code == 0, (plain, moved)
    assert [row[-1] for row in read_csv(tmp_path / "plain.csv")] == [
        row[-1] for row in read_csv(tmp_path / "noisy-pred.csv")]
    # For training, a column named unused must hold 0.
    run = vesk("train", "noisy.csv", "--epochs", "1", "--out", "no.wts")
    assert run.code == 1 and "noisy.csv:2: input 5 (unused1) is 0.5; " in run.err, run


@pytest.mark.quality
def test_fewer_lags_help_on_a_short_quarterly_series(vesk, tmp_path):
    statsmodels = pytest.importorskip("statsmodels.api",
                                      reason="the statsmodels datasets (Debian python3-statsmodels)")
    data = statsmodels.datasets.macrodata.load_pandas().data
    lines = ["period,infl,unemp,realint"] + [
        f"{int(y)}Q{int(q)},{i!r},{u!r},{r!r}" for y, q, i, u, r in
        zip(data.year, data.quarter, data.infl, data.unemp, data.realint)]
    (tmp_path / "macro.csv").write_text("\n".join(lines) + "\n")
    errors = {}
    for lags in ("44", "6"):
        # The same 24 test and 24 cross-validation quarters for both.
        run = vesk("exemplars", "macro.csv", "--columns", "infl,unemp,realint", "--target",
                   "unemp", "--lags", lags, "--out-dir", f"l{lags}", "--cv", "24", "--test", "24")
        assert run.code == 0, run
        run = vesk("train", f"l{lags}/train.csv", "--cv", f"l{lags}/cv.csv", "--epochs", "3000",
                   "--seed", "1", "--out", f"n{lags}.wts", "--best", f"b{lags}.wts",
                   "--progress", "none")
        assert run.code == 0, run
        run = vesk("predict", f"b{lags}.wts", f"l{lags}/test.csv", "--out", f"p{lags}.csv")
        figures = dict(line.split(":", 1) for line in run.out.splitlines()[1:])
        errors[lags] = float(figures["root mean squared"])
    # 44 inputs give 231 weights for 153 training quarters; 6 lags (2 of each column) train
    # 41 that matter.
    assert errors["6"] < 0.8 * errors["44"], errors


@pytest.mark.quality
def test_defaults_on_a_monthly_series_match_a_linear_autoregression_on_its_lags(vesk, tmp_path):
    statsmodels = pytest.importorskip("statsmodels.api",
                                      reason="the statsmodels datasets (Debian python3-statsmodels)")
    # Monthly sea surface temperatures 1950-2010, a year of lags, every other setting left alone.
    table = statsmodels.datasets.elnino.load_pandas().data
    lines = ["month,temperature"] + [
        f"{int(row[0])}-{month:02d},{value!r}" for row in table.itertuples(index=False)
        for month, value in enumerate(row[1:], start=1)]
    (tmp_path / "elnino.csv").write_text("\n".join(lines) + "\n")
    run = vesk("exemplars", "elnino.csv", "--lags", "12", "--out-dir", "ex")
    assert run.code == 0, run
    run = vesk("train", "ex/train.csv", "--cv", "ex/cv.csv", "--seed", "1", "--out", "net.wts",
               "--best", "best.wts", "--progress", "none")
    assert run.code == 0, run
    assert " 20000 epochs on " in run.out.splitlines()[0], run  # the default, at most 20000
    run = vesk("predict", "best.wts", "ex/test.csv", "--out", "pred.csv")
    assert run.code == 0, run
    figures = dict(line.split(":", 1) for line in run.out.splitlines()[1:])
    network = float(figures["root mean squared"])

    # Least squares on the same 12 lags and a constant, fitted on the same training months.
    linear = least_squares_test_error(tmp_path / "ex", 12)
    assert network <= 1.05 * linear, (network, linear)


def least_squares_test_error(directory, lags):
    """The held-out RMSE of least squares on the first lags inputs of the exemplar files in
    directory and a constant, fitted on the training part."""
    numpy = pytest.importorskip("numpy")

    def part(name):
        rows = numpy.array([[float(value) for value in row[1:]]
                            for row in read_csv(directory / f"{name}.csv")[1:]])
        return numpy.column_stack([rows[:, :lags], numpy.ones(len(rows))]), rows[:, -1]

    design, desired = part("train")
    coefficients = numpy.linalg.lstsq(design, desired, rcond=None)[0]
    design, desired = part("test")
    return numpy.sqrt(numpy.mean((design @ coefficients - desired) ** 2))


@pytest.mark.quality
def test_defaults_on_a_trending_series_beat_a_linear_autoregression_on_its_levels(vesk,
                                                                                 tmp_path):
    statsmodels = pytest.importorskip("statsmodels.api",
                                      reason="the statsmodels datasets (Debian python3-statsmodels)")
    # Weekly CO2 at Mauna Loa 1958-2001 as monthly means, the five empty months interpolated: a
    # seasonal cycle on a trend that takes the test years above every training value.
    weekly = statsmodels.datasets.co2.load_pandas().data.co2
    monthly = weekly.resample("MS").mean().interpolate()
    lines = ["month,co2"] + [f"{month:%Y-%m},{value!r}" for month, value in monthly.items()]
    (tmp_path / "co2.csv").write_text("\n".join(lines) + "\n")
    run = vesk("exemplars", "co2.csv", "--lags", "12", "--out-dir", "ex")
    assert run.code == 0 and "changes, not levels: " in run.out, run
    run = vesk("train", "ex/train.csv", "--cv", "ex/cv.csv", "--seed", "1", "--out", "net.wts",
               "--best", "best.wts", "--progress", "none")
    assert run.code == 0, run
    run = vesk("predict", "best.wts", "ex/test.csv", "--out", "pred.csv")
    assert run.code == 0, run
    figures = dict(line.split(":", 1) for line in run.out.splitlines()[1:])
    network = float(figures["root mean squared"])

    # Least squares on the same 12 lags as levels and a constant, fitted on the training months.
    run = vesk("exemplars", "co2.csv", "--lags", "12", "--out-dir", "levels", "--changes", "no")
    assert run.code == 0, run

    assert [row[0] for row in read_csv(tmp_path / "levels" / "test.csv")[1:]] == [
        row[1] for row in read_csv(tmp_path / "pred.csv")[1:]]  # the same test months
    linear = least_squares_test_error(tmp_path / "levels", 12)
    assert network <= 1.05 * linear, (network, linear)


@pytest.mark.quality
def test_on_a_near_tie_the_probe_chooses_as_well_as_the_best_range_trained_to_the_end(
        vesk, tmp_path):
    # A logistic map with a little dynamic noise, observed with noise, 3 steps ahead: after a
    # few epochs every range's cost lies within a few percent of the others'.
    random = numpy_random(7)
    x, values = 0.3, []
    for _ in range(900):
        x = min(max(3.8 * x * (1 - x) + random.normal(0, 0.002), 1e-3), 1 - 1e-3)
        values.append(x + random.normal(0, 0.02))
    (tmp_path / "map.csv").write_text("time,x\n" + "".join(
        f"{t},{v!r}\n" for t, v in enumerate(values)))
    run = vesk("exemplars", "map.csv", "--ahead", "3", "--lags", "8", "--cv", "200",
               "--out-dir", "ex")
    assert run.code == 0, run
    common = ["ex/train.csv", "--cv", "ex/cv.csv", "--epochs", "1500", "--seed", "1",
              "--progress", "none"]
    run = vesk("train", *common, "--out", "probed.wts")
    assert run.code == 0, run
    summary = run.out.splitlines()[1]
    chosen = re.match(r"input range: +-(\S+) ", summary).group(1)
    costs = {half: float(cost) for half, cost in
             re.findall(r"\+-(\S+) ([0-9.e+-]+) \(epoch \d+\)", summary)}
    assert len(costs) >= 2, summary
    best = min(costs, key=costs.get)
    assert costs[chosen] <= 1.1 * costs[best], summary
    # Each figure is its range's run to the end: the best range alone gives the same best cost.
    run = vesk("train", *common, "--input-range", f"-{best}", best, "--out", "alone.wts")
    assert run.code == 0, run
    alone = float(re.search(r"best cost: +(\S+)", run.out).group(1))
    assert alone == pytest.approx(costs[best], rel=2e-3)  # the summary shows three digits


def numpy_random(seed):
    numpy = pytest.importorskip("numpy")
    return numpy.random.default_rng(seed)


def test_ctrl_c_stops_train_between_calls_and_keeps_the_best_weights(sunspots, tmp_path):
    import signal
    import time

    process = subprocess.Popen(
        [os.environ["VESK_CLI"], "train", str(sunspots / "train.csv"), "--cv",
         str(sunspots / "cv.csv"), "--epochs", "60000", "--seed", "3", *RANGE, "--out", "net.wts",
         "--best", "best.wts", "--progress", "lines"], cwd=tmp_path, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, text=True,
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    assert process.stderr.readline().startswith("epoch ")  # the first chunk is done
    interrupted = time.monotonic()
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=30)
    # Between calls, long before the 60000 epochs: a chunk is 600 epochs (a fraction of a second
    # here; the bound leaves room for instrumented builds on small, busy machines).
    assert time.monotonic() - interrupted < 20.0
    assert process.returncode == 130 and err.endswith("vesk train: interrupted\n"), err
    assert out.startswith("stopped after ") and "weights:          not written (stopped)" in out
    assert not (tmp_path / "net.wts").exists()
    epoch = re.search(r"best weights:     best.wts \(epoch (\d+)\)", out).group(1)
    assert f"// Saved During Cross Validation, Epoch {epoch}\n" in (tmp_path / "best.wts").read_text()


def test_init_continues_the_provenance_of_its_file(vesk, sunspots, tmp_path):
    first = vesk("train", sunspots / "train.csv", "--cv", sunspots / "cv.csv", "--epochs", "100",
                 "--seed", "9", "--out", "first.wts", "--progress", "none")
    assert first.code == 0, first
    comment = [line for line in (tmp_path / "first.wts").read_text().splitlines()
               if line.startswith("//")]
    assert comment[0].startswith("// input range -0.") and comment[0].endswith(
        "(chosen by the range probe)")
    assert comment[1] == "// trained 100 epochs in all, from seed 9"
    again = vesk("train", sunspots / "train.csv", "--cv", sunspots / "cv.csv", "--epochs", "60",
                 "--init", "first.wts", "--out", "again.wts", "--best", "best.wts",
                 "--progress", "none")
    assert again.code == 0, again
    summary = again.out.splitlines()
    assert "(continuing first.wts: 160 epochs in all, first seed 9, " in summary[0]
    assert f"input range:      {comment[0].split()[3]} {comment[0].split()[4]} (kept from " \
        "first.wts, chosen by the range probe)" in summary
    kept = (tmp_path / "again.wts").read_text().splitlines()
    assert kept[2:4] == [comment[0], "// trained 160 epochs in all, from seed 9"]
    best = (tmp_path / "best.wts").read_text().splitlines()
    epoch = int(best[2].rsplit(" ", 1)[1])
    assert best[3:5] == [comment[0], f"// trained {100 + epoch} epochs in all, from seed 9"]


def test_without_epochs_the_run_stops_once_the_best_cost_is_patience_epochs_old(vesk, sunspots,
                                                                               tmp_path):
    run = vesk("train", sunspots / "train.csv", "--cv", sunspots / "cv.csv", "--seed", "2024",
               "--patience", "300", "--out", "net.wts", "--costs", "costs.csv", "--progress",
               "none")
    assert run.code == 0, run
    first = run.out.splitlines()[0]
    done = int(re.match(r"trained (\d+) of at most 20000 epochs", first).group(1))
    assert "(the best cost was 300 epochs old)" in first
    best = int(re.search(r"at epoch (\d+)", run.out).group(1))
    # It stops at the first chunk end (200 epochs, a hundredth of 20000) 300 epochs past the best.
    assert done % 200 == 0 and 300 <= done - best < 500
    costs = [float(row.split(",")[2]) for row in (tmp_path / "costs.csv").read_text().split()[1:]]
    assert len(costs) == done and costs[best - 1] == min(costs)


def test_a_best_epoch_at_the_end_says_more_epochs_may_help(vesk, sunspots, tmp_path):
    run = vesk("train", sunspots / "train.csv", "--cv", sunspots / "cv.csv", "--seed", "2024",
               "--epochs", "300", *RANGE, "--out", "net.wts", "--progress", "none")
    assert run.code == 0, run
    assert "best cost:" in run.out and "at epoch 300" in run.out
    assert "note: the best epoch is the last one: still improving, more epochs may help" in run.err
