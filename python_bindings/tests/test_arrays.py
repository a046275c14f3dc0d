import pytest

IDX = "index {0} is out of bounds for axis 0 with size {0}"


@pytest.mark.parametrize(
    "value, floats",
    [
        ([1, 2.5, -3], [1.0, 2.5, -3.0]),
        ((0.1, 1e40), [0.10000000149011612, float("inf")]),
        ([], []),
        ([[1], [2], [3]], [1.0, 2.0, 3.0]),
        ([True, False], [1.0, 0.0]),
    ],
)
def test_sequences_to_float(probe, value, floats):
    assert probe.to_float_vector(value) == floats


@pytest.mark.parametrize(
    "value, ints",
    [
        ([1, 2, 3], [1, 2, 3]),
        ((7.9, -1, 2**32 + 5), [7, 0xFFFFFFFF, 5]),
        ([float("nan"), 5e9, -2.5], [0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF]),
    ],
)
def test_sequences_to_uint32(probe, value, ints):
    assert probe.to_uint32_vector(value) == ints


@pytest.mark.parametrize(
    "value, error",
    [
        ([[1, 2, 3], [4, 5, 6]], IDX.format(2)),
        (((1.0, 2.0), (3.0, 4.0)), IDX.format(2)),
        (4.0, "too many indices for an array"),
    ],
)
def test_sequences_with_more_than_one_column(probe, value, error):
    with pytest.raises(IndexError) as e:
        probe.to_float_vector(value)
    assert str(e.value) == error


@pytest.mark.parametrize("value", ["abc", b"ab", None, [1, "x"], [[1, 2], [3]], [[1, 2], 3], object()])
def test_not_arrays_of_numbers(probe, value):
    with pytest.raises(TypeError):
        probe.to_float_vector(value)


def test_buffer_protocol_without_numpy(probe):
    import array

    assert probe.to_float_vector(array.array("d", [1.5, 2.25])) == [1.5, 2.25]
    assert probe.to_uint32_vector(array.array("i", [-1, 4])) == [0xFFFFFFFF, 4]
    square = memoryview(array.array("f", [1, 2, 3, 4])).cast("B").cast("f", (2, 2))
    with pytest.raises(IndexError) as e:
        probe.to_float_vector(square)
    assert str(e.value) == IDX.format(2)


@pytest.mark.parametrize(
    "make, result, error",
    [
        (lambda np: np.arange(6, dtype=np.float64), [0, 1, 2, 3, 4, 5], None),
        (lambda np: np.arange(6, dtype=np.float64).reshape(6, 1), [0, 1, 2, 3, 4, 5], None),
        (lambda np: np.arange(6, dtype=np.float32).reshape(2, 3), None, IDX.format(2)),
        (lambda np: np.arange(6, dtype=np.float64).reshape(3, 2)[:, 1], [1, 3, 5], None),
        (lambda np: np.arange(12, dtype=np.int64).reshape(6, 2)[::2, :1], [0, 4, 8], None),
        (lambda np: np.array(2.5, dtype=np.float32), None, "too many indices for an array"),
        (lambda np: np.array([1, 2], dtype=">f8"), [1, 2], None),
        (lambda np: np.array([0.5, 1.5], dtype=np.float16), [0.5, 1.5], None),
        (lambda np: np.zeros((0, 3), dtype=np.float32), [], None),
    ],
)
def test_numpy_arrays_to_float(probe, np, make, result, error):
    array = make(np)
    before = array.copy()
    if error:
        with pytest.raises(IndexError) as e:
            probe.to_float_vector(array)
        assert str(e.value) == error
    else:
        assert probe.to_float_vector(array) == result
    assert np.array_equal(array, before)


def test_numpy_arrays_to_uint32(probe, np):
    assert probe.to_uint32_vector(np.array([1, 2, 70000], dtype=np.uint32)) == [1, 2, 70000]
    assert probe.to_uint32_vector(np.array([1.9, -1.0], dtype=np.float32)) == [1, 0xFFFFFFFF]
    assert probe.to_uint32_vector(np.array([-1], dtype=np.int8)) == [0xFFFFFFFF]
    with pytest.raises(IndexError) as e:
        probe.to_uint32_vector(np.zeros((3, 3), dtype=np.uint32))
    assert str(e.value) == IDX.format(3)
