"""End to end on the bundled sunspot series: training, recall, weight files, sensitivity, input
search. These need the working engine and run when VESK_ENGINE_TESTS=1."""
import os
import time

import numpy as np
import pytest

import vesk

pytestmark = pytest.mark.engine


def trained(sunspots, epochs=300, seed=7, **cv):
    network = vesk.Network("learning")
    network.seed(seed)
    network.reset()
    # The 44 lags move together; the design's step sizes need a narrow normalized input range.
    network.input_norm_min, network.input_norm_max = -0.2, 0.2
    history = network.train(*sunspots["train"], epochs=epochs, **cv)
    return network, history


def test_training_returns_falling_costs(sunspots):
    network, history = trained(sunspots)
    with network:
        assert history.training.shape == (300,)
        assert history.cross_validation is None
        assert np.all(np.isfinite(history.training))
        assert history.training[-20:].mean() < 0.5 * history.training[:20].mean()
        # The run is a series of library calls; the library records the last one.
        last_chunk = vesk.network.plan_chunks(300, len(sunspots["train"][1]))[-1]
        assert network.epochs_trained == last_chunk < 300


def test_cross_validation_costs_are_recorded_per_epoch(sunspots):
    network, history = trained(sunspots, cv_inputs=sunspots["cv"][0], cv_desired=sunspots["cv"][1])
    with network:
        assert history.cross_validation.shape == history.training.shape
        assert history.cross_validation[-20:].mean() < history.cross_validation[:20].mean()


def test_the_same_seed_trains_the_same_network(sunspots):
    first, history = trained(sunspots, epochs=50)
    second, again = trained(sunspots, epochs=50)
    with first, second:
        np.testing.assert_array_equal(history.training, again.training)
        test_inputs = sunspots["test"][0]
        np.testing.assert_array_equal(first.respond(test_inputs), second.respond(test_inputs))


def test_best_cost_starts_at_1e9_and_is_set(sunspots):
    with vesk.Network("learning") as network:
        assert network.best_cost == 1e9
        network.best_cost = 0.5
        assert network.best_cost == 0.5


def test_saved_weights_reproduce_the_responses(sunspots, tmp_path):
    network, _ = trained(sunspots, epochs=100)
    path = tmp_path / "net.wts"
    with network:
        network.save(path)
        with vesk.Network.from_file(path) as first, vesk.Network.from_file(path) as second:
            inputs = sunspots["test"][0]
            np.testing.assert_array_equal(first.respond(inputs), second.respond(inputs))


def test_predictions_of_the_held_out_years_beat_the_mean(sunspots, tmp_path):
    network, _ = trained(sunspots, epochs=1500)
    with network:
        inputs, actual = sunspots["test"]
        predicted = network.respond(inputs)
        assert predicted.shape == actual.shape
        assert np.mean((predicted - actual) ** 2) < np.var(actual)


def test_best_weights_are_saved_during_training(sunspots, tmp_path):
    path = tmp_path / "best.wts"
    with vesk.Network("learning") as network:
        network.best_weights_path = str(path)
        network.save_best_weights = True
        history = network.train(*sunspots["train"], epochs=5)
        assert path.exists()
        assert 1 <= history.epoch_of_best_cost <= 5
        assert "// Saved During Training, Epoch" in path.read_text()


def test_sensitivity_has_one_non_negative_value_per_input(sunspots):
    network, _ = trained(sunspots, epochs=100)
    with network:
        values = network.sensitivity(sunspots["test"][0], dither=0.1)
        assert values.shape == (44,)
        assert np.all(values >= 0) and values.sum() > 0
        np.testing.assert_array_equal(network.sensitivity(sunspots["test"][0], dither=0.0),
                                      np.zeros(44))


def test_input_search_moves_the_response_towards_the_desired_value(sunspots):
    network, _ = trained(sunspots, epochs=300)
    with network:
        start = sunspots["test"][0][0]
        before = network.respond(start)[0]
        goal = before + 20.0
        found = network.input_search(start, goal, tolerance=1e-9)
        assert found.shape == (44,)
        assert abs(network.respond(found)[0] - goal) < abs(before - goal)


def weights_after(sunspots, calls, epochs_per_call, path):
    inputs, desired = sunspots["train"][0][:150], sunspots["train"][1][:150]
    with vesk.Network("learning") as network:
        network.seed(3)
        network.reset()
        network.input_norm_min, network.input_norm_max = -0.2, 0.2
        for _ in range(calls):
            network.train(inputs, desired, epochs=epochs_per_call)
        network.save(path)
    return path.read_text()


def test_train_calls_that_end_at_weight_updates_repeat_a_single_call(sunspots, tmp_path):
    # 150 rows: 4 epochs are 600 exemplars, three whole updates of 200; 2 epochs end halfway.
    single = weights_after(sunspots, 1, 40, tmp_path / "single.wts")
    assert weights_after(sunspots, 10, 4, tmp_path / "aligned.wts") == single
    assert weights_after(sunspots, 20, 2, tmp_path / "halfway.wts") != single


def test_a_loaded_network_trains_on_as_if_never_stopped(sunspots, tmp_path):
    # Trained at +-0.3, a range the probe never picks: recomputing or probing the normalization
    # would change the first costs after loading; keeping it continues the run exactly.
    inputs, desired = sunspots["train"][0][:200], sunspots["train"][1][:200]
    runs = []
    for epochs in (40, 45):
        with vesk.Network("learning", seed=5) as network:
            network.input_norm_min, network.input_norm_max = -0.3, 0.3
            runs.append(network.train(inputs, desired, epochs=epochs).training)
            network.save(tmp_path / f"{epochs}.wts")
    with vesk.Network.from_file(tmp_path / "40.wts", kind="learning") as network:
        history = network.train(inputs, desired, epochs=5)
        assert history.probe is None and history.input_range is None
        np.testing.assert_array_equal(history.training, runs[1][40:])
        assert network.auto_compute_input_normalization  # kept for the run only
        network.save(tmp_path / "continued.wts")
    assert (tmp_path / "continued.wts").read_text() == (tmp_path / "45.wts").read_text()


def run_to(sunspots, directory, epochs, best):
    """A run of the run library on the training years with cross-validation, seed 2024."""
    from vesk import _run

    with _run.TrainingRun() as run:
        run.set(_run.EPOCHS, epochs)
        run.set(_run.SEED, 2024)
        run.set(_run.INPUT_MODE, _run.RANGE_SET)
        run.set_real(_run.INPUT_LOW, -0.1)
        run.set_real(_run.INPUT_HIGH, 0.1)
        run.set_text(_run.OUT_PATH, os.fsencode(directory / f"out-{epochs}.wts"))
        if best:
            run.set_text(_run.BEST_PATH, os.fsencode(directory / f"best-{epochs}.wts"))
        run.set_exemplars(_run.TRAINING_PART, *sunspots["train"])
        run.set_exemplars(_run.CROSS_VALIDATION_PART, *sunspots["cv"])
        return run.train()


def sections(path):
    return [line for line in path.read_text().splitlines() if line and not line.startswith("//")]


@pytest.mark.engine
def test_the_best_weights_are_written_once_and_are_those_of_a_run_to_the_best_epoch(sunspots,
                                                                                  tmp_path):
    started = time.monotonic()
    kept = run_to(sunspots, tmp_path, 3000, best=True)
    elapsed = time.monotonic() - started
    # Once at the end, and at most once every 5 s while it runs (a slow or instrumented build).
    assert kept.status == 0 and 1 <= kept.best_writes <= 1 + int(elapsed // 5)
    assert 0 < kept.best_epoch < 3000 and kept.best_written_epoch == kept.best_epoch
    judged = kept.cross_validation
    assert judged[kept.best_epoch - 1] == judged.min()  # 200 rows: every epoch is a check epoch
    # Training straight to the best epoch gives the weights that were kept.
    direct = run_to(sunspots, tmp_path, kept.best_epoch, best=False)
    assert np.array_equal(direct.cross_validation, judged[:kept.best_epoch])
    assert sections(tmp_path / "best-3000.wts") == sections(tmp_path / f"out-{kept.best_epoch}.wts")


@pytest.mark.engine
def test_patience_ends_the_run_as_the_program_does(sunspots):
    with vesk.Network("learning", seed=2024) as network:
        history = network.train(*sunspots["train"], 20000, cv_inputs=sunspots["cv"][0],
                                cv_desired=sunspots["cv"][1], input_range=(-0.1, 0.1),
                                patience=300)
    done = len(history.training)
    assert history.stopped_early and not history.still_improving
    assert done % 200 == 0 and 300 <= done - history.epoch_of_best_cost < 500
    assert history.cross_validation[history.epoch_of_best_cost - 1] == history.cross_validation.min()
