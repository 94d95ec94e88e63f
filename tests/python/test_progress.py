"""train as a series of update-aligned library calls: the plan, the progress reports, the tqdm
bar, and Ctrl-C between calls keeping the weights of the last finished one."""
import os
import signal
import sys

import pytest

import vesk
from vesk.network import plan_chunks

from test_safety import series_inputs


@pytest.mark.parametrize("epochs, rows, chunk, expected", [
    # 150 rows: 200/gcd(150,200) = 4 epochs per update; a hundredth of 1000 is 10, rounded up to 12.
    (1000, 150, None, [12] * 83 + [4]),
    (50, 200, None, [1] * 50),      # 200 rows end at an update after every epoch
    (10, 10, None, [10]),           # 10 rows need 20 epochs: the whole run is one call
    (300, 150, 8, [8] * 37 + [4]),
])
def test_chunks_end_at_weight_updates(epochs, rows, chunk, expected):
    assert plan_chunks(epochs, rows, chunk) == expected


def test_a_chunk_that_ends_between_updates_is_refused():
    inputs, desired = series_inputs(150)
    with vesk.Network("learning") as network:
        with pytest.raises(ValueError, match="multiple of 4"):
            network.train(inputs, desired, epochs=20, chunk_epochs=6, input_range=(-0.1, 0.1))


def trained_in_one_call(inputs, desired, epochs, path):
    with vesk.Network("learning", seed=8) as network:
        network.train(inputs, desired, epochs=epochs, input_range=(-0.1, 0.1), single_call=True)
        network.save(path)
    return path.read_text()


def test_progress_is_reported_after_every_chunk():
    inputs, desired = series_inputs(200)
    reports = []
    with vesk.Network("learning", seed=8) as network:
        history = network.train(inputs, desired, epochs=20, chunk_epochs=5,
                                input_range=(-0.1, 0.1), cv_inputs=inputs[:50],
                                cv_desired=desired[:50], progress=reports.append)
    assert [(r.epoch, r.epochs) for r in reports] == [(5, 20), (10, 20), (15, 20), (20, 20)]
    assert [r.cost for r in reports] == list(history.training[[4, 9, 14, 19]])
    assert [r.cross_validation_cost for r in reports] == list(
        history.cross_validation[[4, 9, 14, 19]])


def stop_at(epoch, how):
    def report(state):
        if state.epoch == epoch:
            if how == "raise":
                raise KeyboardInterrupt
            os.kill(os.getpid(), signal.SIGINT)  # as Ctrl-C does, noted until the chunk ends
    return report


@pytest.mark.parametrize("how", ["raise", "signal"])
def test_an_interrupt_keeps_the_weights_of_the_last_finished_chunk(how, tmp_path):
    inputs, desired = series_inputs(200)
    with vesk.Network("learning", seed=8) as network:
        with pytest.raises(KeyboardInterrupt) as raised:
            network.train(inputs, desired, epochs=50, chunk_epochs=5, input_range=(-0.1, 0.1),
                          progress=stop_at(15, how))
        assert len(raised.value.history.training) == 15
        network.save(tmp_path / "interrupted.wts")
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    with vesk.Network.from_file(tmp_path / "interrupted.wts") as loaded:
        assert loaded.respond(inputs).shape == (200,)
    assert (tmp_path / "interrupted.wts").read_text() == trained_in_one_call(
        inputs, desired, 15, tmp_path / "fifteen.wts")


def test_an_interrupt_restores_the_settings_the_run_changed(tmp_path):
    inputs, desired = series_inputs(200)
    with vesk.Network("learning", seed=8) as network:
        network.best_weights_path = str(tmp_path / "best.wts")
        network.save_best_weights = True
        with pytest.raises(KeyboardInterrupt):
            network.train(inputs, desired, epochs=50, chunk_epochs=5, input_range=(-0.1, 0.1),
                          progress=stop_at(10, "raise"))
        assert network.save_best_weights is True
        assert "// Saved During Training, Epoch" in (tmp_path / "best.wts").read_text()


def test_progress_true_draws_a_tqdm_bar(capsys):
    pytest.importorskip("tqdm", reason="tqdm (Debian: python3-tqdm) is not installed")
    inputs, desired = series_inputs(200)
    with vesk.Network("learning", seed=8) as network:
        network.train(inputs, desired, epochs=20, chunk_epochs=5, input_range=(-0.1, 0.1),
                      progress=True)
    assert "20/20" in capsys.readouterr().err


def test_progress_true_without_tqdm_warns_and_trains(monkeypatch):
    monkeypatch.setitem(sys.modules, "tqdm", None)  # import tqdm raises ImportError
    inputs, desired = series_inputs(200)
    with vesk.Network("learning", seed=8) as network:
        with pytest.warns(UserWarning, match="python3-tqdm"):
            history = network.train(inputs, desired, epochs=4, input_range=(-0.1, 0.1),
                                    progress=True)
    assert len(history.training) == 4
