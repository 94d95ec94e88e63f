"""vesk.Network as a scikit-learn-style regressor: fit, predict, score, get_params, set_params,
a network made again from its parameters (what clone does), copies through pickle, and
scikit-learn's own clone, GridSearchCV and cross_val_score (skipped without scikit-learn)."""
import copy
import pickle

import numpy as np
import pytest

import vesk

from test_safety import series_inputs


DEFAULTS = {"kind": "learning", "taps": 1, "memory": None, "seed": None, "epochs": 1000,
            "input_range": None, "output_range": None, "stopping": None,
            "allow_constant_inputs": False}


def r_squared(actual, predicted):
    return 1.0 - np.sum((actual - predicted) ** 2) / np.sum((actual - np.mean(actual)) ** 2)


@pytest.fixture(scope="module")
def sine():
    train = series_inputs(200)
    test = series_inputs(60, offset=200)
    return train, test


@pytest.mark.engine
def test_fit_predict_and_score(sine):
    (inputs, desired), (test_inputs, test_desired) = sine
    with vesk.Network(seed=4, epochs=400) as network:
        assert network.fit(inputs, desired) is network
        assert len(network.history_.training) == 400
        predicted = network.predict(test_inputs)
        assert predicted.shape == (60,)
        assert network.score(test_inputs, test_desired) == pytest.approx(
            r_squared(test_desired, predicted), rel=1e-12)
        assert network.score(test_inputs, test_desired) > 0.9


@pytest.mark.engine
def test_a_network_made_from_the_parameters_fits_the_same(sine):
    (inputs, desired), (test_inputs, _) = sine
    with vesk.Network(taps=2, memory=0.2, seed=6, epochs=60) as network:
        params = network.get_params()
        assert params == dict(DEFAULTS, taps=2, memory=0.2, seed=6, epochs=60)
        first = network.fit(inputs, desired).predict(test_inputs)
        again = network.fit(inputs, desired).predict(test_inputs)  # fit starts afresh
        with vesk.Network(**params) as twin:
            np.testing.assert_array_equal(twin.fit(inputs, desired).predict(test_inputs), first)
    np.testing.assert_array_equal(again, first)


def test_set_params_changes_what_get_params_reads(tmp_path):
    with vesk.Network(seed=1) as network:
        assert network.set_params(epochs=25, seed=9, taps=3) is network
        assert network.get_params() == dict(DEFAULTS, taps=3, seed=9, epochs=25)
        network.save(tmp_path / "three.wts")
        assert "#inputAxon LaguarreAxon\n3\n" in (tmp_path / "three.wts").read_text()
        with pytest.raises(ValueError, match="unknown parameter 'layers'"):
            network.set_params(layers=2)
        with pytest.raises(ValueError, match="kind"):
            network.set_params(kind="recall")
        with pytest.raises(ValueError, match="epochs"):
            network.set_params(epochs=2**40)


def test_every_training_setting_is_a_parameter():
    settings = {"taps": 2, "memory": 0.3, "seed": 5, "epochs": 40, "input_range": (-0.2, 0.2),
                "output_range": (-0.5, 0.5), "stopping": 0.2, "allow_constant_inputs": True}
    with vesk.Network() as network:
        assert network.get_params() == DEFAULTS
        network.set_params(**settings)
        assert network.get_params() == dict(DEFAULTS, **settings)
        # The output range is a setting of the library, applied at once.
        assert (network.output_norm_min, network.output_norm_max) == (-0.5, 0.5)
        network.set_params(output_range=None)
        assert (network.output_norm_min, network.output_norm_max) == (-0.9, 0.9)
        with vesk.Network(**network.get_params()) as twin:
            assert twin.get_params() == network.get_params()


@pytest.mark.parametrize("setting, message", [
    ({"input_range": "wide"}, "input_range"),
    ({"input_range": (0.1,)}, "input_range"),
    ({"output_range": (-1.0, float("nan"))}, "output_range"),
    ({"stopping": 1.0}, "stopping"),
    ({"stopping": "yes"}, "stopping"),
])
def test_a_setting_no_fit_could_use_is_refused(setting, message):
    with pytest.raises(ValueError, match=message):
        vesk.Network(**setting)
    with vesk.Network() as network:
        with pytest.raises(ValueError, match=message):
            network.set_params(**setting)
        assert network.get_params() == DEFAULTS


def test_a_recall_network_takes_no_output_range():
    with pytest.raises(ValueError, match="output_range"):
        vesk.Network("recall", output_range=(-0.5, 0.5))


def test_an_unfitted_network_pickles_as_its_parameters():
    with vesk.Network(taps=2, memory=0.1, seed=8, epochs=30, input_range=(-0.1, 0.1)) as network:
        restore, (params, text, history) = network.__reduce_ex__(4)
        assert params == network.get_params() and text is None and history is None
        with pickle.loads(pickle.dumps(network)) as twin:
            assert twin.get_params() == network.get_params()
            # The same seed draws the same weights.
            probe = np.linspace(-1.0, 1.0, 44)
            np.testing.assert_array_equal(twin.respond(probe), network.respond(probe))


@pytest.mark.engine
def test_a_fitted_network_pickles_with_its_weights_and_history(sine, tmp_path):
    (inputs, desired), (test_inputs, _) = sine
    with vesk.Network(seed=2, epochs=40, input_range=(-0.2, 0.2)) as network:
        network.fit(inputs, desired)
        for duplicate in (lambda n: pickle.loads(pickle.dumps(n)), copy.deepcopy):
            with duplicate(network) as twin:  # the state of now: predict advances the memory
                network.save(tmp_path / "original.wts")
                twin.save(tmp_path / "twin.wts")
                assert (tmp_path / "twin.wts").read_text() == (
                    tmp_path / "original.wts").read_text()
                np.testing.assert_array_equal(twin.history_.training, network.history_.training)
                np.testing.assert_array_equal(twin.predict(test_inputs),
                                              network.predict(test_inputs))


@pytest.mark.engine
def test_stopping_ends_with_the_best_cross_validated_weights(sine):
    (inputs, desired), _ = sine
    head = 150  # stopping=0.25 of 200 rows holds out the last 50
    settings = {"seed": 12, "epochs": 400, "input_range": (-0.9, 0.9)}
    with vesk.Network(stopping=0.25, **settings) as stopped, vesk.Network(**settings) as last:
        stopped.fit(inputs, desired)
        last.fit(inputs[:head], desired[:head], cv_inputs=inputs[head:], cv_desired=desired[head:])
        # The same run; only the weights kept at its end differ.
        np.testing.assert_array_equal(stopped.history_.cross_validation,
                                      last.history_.cross_validation)
        history = stopped.history_
        best = history.epoch_of_best_cost
        assert 1 <= best <= 400
        assert history.cross_validation[best - 1] == min(
            history.cross_validation[epoch - 1] for epoch in range(1, 401)
            if epoch % 4 == 0 or epoch == 400)  # 150 rows meet a weight update every 4 epochs
        held_out = desired[head:]
        errors = {name: float(np.mean((network.predict(inputs[head:]) - held_out) ** 2))
                  for name, network in (("stopped", stopped), ("last", last))}
        # One tap with parameter 0 has no memory, so each error is its epoch's cross-validation
        # cost times one and the same factor (the normalization's scale).
        assert errors["stopped"] / history.cross_validation[best - 1] == pytest.approx(
            errors["last"] / history.cross_validation[-1], rel=1e-9)
        assert errors["stopped"] <= errors["last"]


@pytest.mark.engine
def test_scikit_learn_clones_searches_and_cross_validates(sine):
    sklearn = pytest.importorskip("sklearn", reason="scikit-learn (Debian python3-sklearn)")
    from sklearn.base import clone
    from sklearn.model_selection import GridSearchCV, KFold, cross_val_score
    (inputs, desired), _ = sine
    network = vesk.Network(seed=3, epochs=30)
    with clone(network) as twin:
        assert twin.get_params() == network.get_params() and not hasattr(twin, "history_")
    search = GridSearchCV(network, {"input_range": [(-0.05, 0.05), (-0.9, 0.9)]},
                          cv=KFold(3), n_jobs=2)
    search.fit(inputs, desired)
    assert search.best_params_["input_range"] in ((-0.05, 0.05), (-0.9, 0.9))
    assert len(search.best_estimator_.history_.training) == 30
    scores = cross_val_score(network, inputs, desired, cv=KFold(3), n_jobs=2)
    assert scores.shape == (3,) and np.all(np.isfinite(scores))
    # The folds in worker processes give what a fit here gives.
    first = slice(0, 67)
    rest = np.r_[67:200]
    with clone(network) as here:
        here.fit(inputs[rest], desired[rest])
        assert scores[0] == pytest.approx(here.score(inputs[first], desired[first]), rel=1e-12)
    network.close()
    assert sklearn.__version__
