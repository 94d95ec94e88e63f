"""What a careless or hostile caller must not be able to do to the process: share a network
between threads, close it while it trains, copy its handle, pass a path with a NUL or an integer
that the library's 32-bit parameters would wrap, or slip values that are not finite past the
checks."""
import copy
import os
import pickle
import threading

import numpy as np
import pytest

import vesk


def series_inputs(rows, offset=0):
    """rows exemplars of 44 lags of a sine, each row one step later than the last."""
    t = np.arange(offset, offset + rows + 44)
    values = np.sin(0.3 * t)
    inputs = np.stack([values[r:r + 44] for r in range(rows)])
    return inputs, values[44:44 + rows]


def test_eight_threads_on_one_network_give_the_serial_results():
    blocks = [series_inputs(30, offset=7 * k)[0] for k in range(8)]
    with vesk.Network("learning", seed=11) as network:
        # One tap per input: a response depends on its row only, so the order of calls does not
        # matter and every thread must see the serial answers.
        serial = [(network.respond(b), network.sensitivity(b)) for b in blocks]
        results = [[] for _ in blocks]
        start = threading.Barrier(len(blocks))

        def work(k):
            start.wait()
            for _ in range(40):
                results[k].append((network.respond(blocks[k]), network.sensitivity(blocks[k])))

        threads = [threading.Thread(target=work, args=(k,)) for k in range(len(blocks))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for k, (responses, sensitivities) in enumerate(serial):
            assert len(results[k]) == 40
            for response, sensitivity in results[k]:
                np.testing.assert_array_equal(response, responses)
                np.testing.assert_array_equal(sensitivity, sensitivities)


def test_close_during_train_waits_for_it():
    inputs, desired = series_inputs(200)
    network = vesk.Network("learning", seed=3)
    training = threading.Event()
    outcome = {}

    def train():
        outcome["history"] = network.train(inputs, desired, epochs=60, input_range=(-0.1, 0.1),
                                           chunk_epochs=1, progress=lambda state: training.set())

    thread = threading.Thread(target=train)
    thread.start()
    assert training.wait(60)
    network.close()  # returns once the train call has
    thread.join()
    assert len(outcome["history"].training) == 60
    assert network.closed
    with pytest.raises(ValueError, match="closed"):
        network.respond(inputs)
    network.close()


def test_a_network_cannot_be_copied_shallowly():
    with vesk.Network("learning") as network:
        with pytest.raises(TypeError, match="cannot be copied shallowly"):
            copy.copy(network)
        assert network.respond(np.zeros(44)).shape == (1,)


@pytest.mark.parametrize("duplicate", [copy.deepcopy, lambda n: pickle.loads(pickle.dumps(n))])
def test_a_deep_copy_owns_a_network_of_its_own(duplicate):
    network = vesk.Network("learning", seed=3)
    twin = duplicate(network)
    try:
        assert twin is not network and twin._handle.value != network._handle.value
        np.testing.assert_array_equal(twin.respond(np.full(44, 0.5)),
                                      network.respond(np.full(44, 0.5)))
        network.close()  # the copy goes on with its own network
        assert twin.respond(np.zeros(44)).shape == (1,)
    finally:
        network.close()
        twin.close()


NUL_PATH = "net\0.wts"


@pytest.mark.parametrize("use", [
    lambda n: n.save(NUL_PATH),
    lambda n: n.load(NUL_PATH),
    lambda n: setattr(n, "best_weights_path", NUL_PATH),
    lambda n: vesk.Network.from_file(NUL_PATH),
])
def test_a_path_with_a_nul_is_refused(use, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with vesk.Network("learning") as network:
        with pytest.raises(ValueError, match="NUL"):
            use(network)
    assert list(tmp_path.iterdir()) == []  # not even "net" was written


@pytest.mark.parametrize("use", [
    lambda n, x, y: n.train(x, y, epochs=2**32 + 2, input_range=(-0.1, 0.1)),
    lambda n, x, y: n.train(x, y, epochs=2.5),
    lambda n, x, y: n.train(x, y, epochs=10, chunk_epochs=2**31),
    lambda n, x, y: n.seed(2**32),
    lambda n, x, y: n.seed(-2**31 - 1),
    lambda n, x, y: vesk.Network(2**32 + 1),
    lambda n, x, y: vesk.Network("learning", taps=2**32 + 1),
    lambda n, x, y: n.call("setNumberOfHiddenLayerPEs", 0, 2**32 + 5),
    lambda n, x, y: n.call("seedRandom", -1),
])
def test_integers_outside_their_32_bits_are_refused(use):
    inputs, desired = series_inputs(20)
    with vesk.Network("learning") as network:
        with pytest.raises(ValueError):
            use(network, inputs, desired)
        assert network.epochs_trained == 0


def poisoned(where, value):
    inputs, desired = series_inputs(20)
    cv_inputs, cv_desired = series_inputs(5, offset=50)
    arrays = {"inputs": inputs, "desired": desired, "cv_inputs": cv_inputs,
              "cv_desired": cv_desired}
    array, index = {"inputs": ("inputs", (4, 6)), "desired": ("desired", 3),
                    "cv_inputs": ("cv_inputs", (1, 43)), "cv_desired": ("cv_desired", 0)}[where]
    arrays[array] = arrays[array].copy()
    arrays[array][index] = value
    return arrays


@pytest.mark.parametrize("where, value, message", [
    ("inputs", np.nan, "input 7 of training row 5 is nan"),
    ("inputs", np.inf, "input 7 of training row 5 is inf"),
    ("desired", np.nan, "the desired value of training row 4 is nan"),
    ("cv_inputs", -np.inf, "input 44 of cross-validation row 2 is -inf"),
    ("cv_desired", np.nan, "the desired value of cross-validation row 1 is nan"),
])
def test_values_that_are_not_finite_are_refused_by_row_and_column(where, value, message):
    arrays = poisoned(where, value)
    with vesk.Network("learning") as network:
        with pytest.raises(ValueError, match=message):
            network.train(arrays["inputs"], arrays["desired"], epochs=1,
                          cv_inputs=arrays["cv_inputs"], cv_desired=arrays["cv_desired"])
        assert network.epochs_trained == 0


def test_recall_refuses_inputs_that_are_not_finite():
    inputs, _ = series_inputs(5)
    inputs[2, 9] = np.nan
    with vesk.Network("recall") as network:
        with pytest.raises(ValueError, match="input 10 of row 3 is nan"):
            network.respond(inputs)
        with pytest.raises(ValueError, match="input 10 of row 3 is nan"):
            network.sensitivity(inputs)


@pytest.mark.parametrize("desired_shape", [(20, 2), (10,), (21,), (1, 20)])
def test_desired_values_of_another_shape_are_refused(desired_shape):
    inputs, _ = series_inputs(20)
    with vesk.Network("learning") as network:
        with pytest.raises(ValueError, match=r"shape \(20,\) or \(20, 1\)"):
            network.train(inputs, np.zeros(desired_shape), epochs=1)


def test_a_seeded_network_draws_the_same_weights_whatever_the_thread_drew(tmp_path):
    with vesk.Network("learning") as network:
        network.seed(2024)
        network.reset()
        network.save(tmp_path / "seeded_by_hand.wts")
    for path in ("first.wts", "second.wts"):
        with vesk.Network("learning") as other:
            other.randomize()  # draws from the thread's generator in between
        with vesk.Network("learning", seed=2024) as network:
            network.save(tmp_path / path)
            network.randomize()
            network.reset()
            network.save(tmp_path / ("again-" + path))
    expected = (tmp_path / "seeded_by_hand.wts").read_text()
    for path in ("first.wts", "second.wts", "again-first.wts", "again-second.wts"):
        assert (tmp_path / path).read_text() == expected


def test_a_commented_save_through_a_link_or_a_second_name_keeps_them(tmp_path):
    # Renaming over the name would replace the link, or leave the other name with the old text.
    (tmp_path / "real.wts").write_text("old\n")
    (tmp_path / "link.wts").symlink_to("real.wts")
    (tmp_path / "first.wts").write_text("old\n")
    (tmp_path / "second.wts").hardlink_to(tmp_path / "first.wts")
    with vesk.Network("learning", seed=3) as network:
        for name, seen in [("link.wts", "real.wts"), ("first.wts", "second.wts")]:
            network.save_with_comment(tmp_path / name, "// kept here\n")
            assert (tmp_path / seen).read_text() == (tmp_path / name).read_text()
            assert "// kept here" in (tmp_path / seen).read_text()
    assert (tmp_path / "link.wts").is_symlink()
    assert os.stat(tmp_path / "first.wts").st_ino == os.stat(tmp_path / "second.wts").st_ino
