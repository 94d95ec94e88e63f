"""vesk.Network as a scikit-learn-style regressor: fit, predict, score, get_params, set_params,
and a network made again from its parameters (what clone does)."""
import numpy as np
import pytest

import vesk

from test_safety import series_inputs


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
        assert params == {"kind": "learning", "taps": 2, "memory": 0.2, "seed": 6, "epochs": 60}
        first = network.fit(inputs, desired).predict(test_inputs)
        again = network.fit(inputs, desired).predict(test_inputs)  # fit starts afresh
        with vesk.Network(**params) as twin:
            np.testing.assert_array_equal(twin.fit(inputs, desired).predict(test_inputs), first)
    np.testing.assert_array_equal(again, first)


def test_set_params_changes_what_get_params_reads(tmp_path):
    with vesk.Network(seed=1) as network:
        assert network.set_params(epochs=25, seed=9, taps=3) is network
        assert network.get_params() == {"kind": "learning", "taps": 3, "memory": None,
                                        "seed": 9, "epochs": 25}
        network.save(tmp_path / "three.wts")
        assert "#inputAxon LaguarreAxon\n3\n" in (tmp_path / "three.wts").read_text()
        with pytest.raises(ValueError, match="unknown parameter 'layers'"):
            network.set_params(layers=2)
        with pytest.raises(ValueError, match="kind"):
            network.set_params(kind="recall")
        with pytest.raises(ValueError, match="epochs"):
            network.set_params(epochs=2**40)
