import array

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
        ([2**70, -(2**70), 2**64 + 1], [2.0**70, -(2.0**70), 2.0**64]),
        (((1,), (2.5,)), [1.0, 2.5]),
        ([(1,), [2.5]], [1.0, 2.5]),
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
        ([bytearray(b"\x01\x02"), bytearray(b"\x03\x04")], IDX.format(2)),
        (4.0, "too many indices for an array"),
    ],
)
def test_sequences_with_more_than_one_column(probe, value, error):
    with pytest.raises(IndexError) as e:
        probe.to_float_vector(value)
    assert str(e.value) == error


@pytest.mark.parametrize(
    "value",
    [
        "abc", b"ab", [b"a", b"b"], None, [1, "x"], [[1, 2], [3]], [[1, 2], 3], object(), 1 + 2j, [1, 2j],
        [1, (2,)], ((1.0,), 2.0), [[1], [2, 3]], ((1,), (2, 3)), [10**400], (1.0, None),
    ],
)
def test_not_arrays_of_numbers(probe, value):
    with pytest.raises(TypeError):
        probe.to_float_vector(value)


# A bytearray is an array of uint8 values, as an array.array("B") is, at the top and inside a
# sequence alike.
@pytest.mark.parametrize(
    "value, same, values",
    [
        (bytearray(b"\x01\xff\x00"), array.array("B", [1, 255, 0]), [1, 255, 0]),
        (bytearray(), array.array("B"), []),
        ([bytearray(b"\x07"), bytearray(b"\x08")], [array.array("B", [7]), array.array("B", [8])], [7, 8]),
    ],
)
def test_a_bytearray_converts_as_an_array_of_uint8(probe, value, same, values):
    for convert in (probe.to_float_vector, probe.to_uint32_vector):
        assert convert(value) == convert(same) == values


def test_every_array_parameter_takes_a_bytearray(pyvkm):
    def make(cls):
        for args in ((), ("a",), ("a", "b")):
            try:
                return cls(*args)
            except TypeError:
                pass
        raise AssertionError("no constructor of %s takes names" % cls.__name__)

    called = set()
    for cls in vars(pyvkm).values():
        if not isinstance(cls, type):
            continue
        for name, method in vars(cls).items():
            if "numpy.ndarray" in (getattr(method, "__doc__", None) or ""):
                getattr(make(cls), name)(bytearray(b"\x00\x01\x02"))
                called.add(cls.__name__ + "." + name)
    assert {"BaseBlock.setPositions", "BoneBlock.setBoneIndices", "ColorNode.setPositions",
            "DeckNode.setPerVertexArguments", "ShellNode.setIndices", "PBRNode.setIndices"} <= called


def test_buffer_protocol_without_numpy(probe):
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


def test_object_arrays_of_numbers_convert_as_numpy_casts_them(probe, np):
    mixed = np.array([1, 2.5, np.float32(3), True], dtype=object)
    assert probe.to_float_vector(mixed) == [1.0, 2.5, 3.0, 1.0]
    assert probe.to_uint32_vector(np.array([2**40 + 1, -1, 7.9], dtype=object)) == [1, 0xFFFFFFFF, 7]
    column = np.array([[1], [2]], dtype=object)
    assert probe.to_float_vector(column) == [1.0, 2.0]
    with pytest.raises(IndexError) as e:
        probe.to_float_vector(np.array([[1, 2], [3, 4]], dtype=object))
    assert str(e.value) == IDX.format(2)


@pytest.mark.parametrize(
    "make",
    [
        lambda np: np.array([1, None], dtype=object),
        lambda np: np.array([1, "2"], dtype=object),
        lambda np: np.array([[1, 2], [3, None]], dtype=object),  # off the first axis too
        lambda np: np.array([1, [2, 3]], dtype=object),
    ],
)
def test_object_arrays_of_other_things_are_refused(probe, np, make):
    with pytest.raises(TypeError):
        probe.to_float_vector(make(np))


def test_lists_of_numpy_scalars_and_zero_dimensional_arrays(probe, np):
    assert probe.to_float_vector([np.array(1.5), np.array(2, dtype=np.int8), np.float16(0.5)]) == [1.5, 2.0, 0.5]
    # Each element is cast from its own element type, exactly.
    big = 2**40 + 1
    assert probe.to_uint32_vector([np.array(big, dtype=np.uint64), np.uint64(big), np.int64(-1)]) == [1, 1, 0xFFFFFFFF]
    assert probe.to_float_vector([[np.array(1.0)], [np.array(2.0)]]) == [1.0, 2.0]
    assert probe.to_float_vector([np.array([1.0]), np.array([2.0])]) == [1.0, 2.0]
    with pytest.raises(IndexError) as e:
        probe.to_float_vector([np.array([1.0, 2.0]), np.array([3.0, 4.0])])
    assert str(e.value) == IDX.format(2)
    with pytest.raises(TypeError):
        probe.to_float_vector([np.array(1.0), np.array([2.0])])


class Liar:
    """A sequence whose length is not what it holds."""

    def __init__(self, items, claimed):
        self.items, self.claimed = items, claimed

    def __len__(self):
        return self.claimed

    def __getitem__(self, i):
        return self.items[i]


CLAIMS = [2**40, 2**62, 0, 1]


@pytest.mark.parametrize("claimed", CLAIMS)
def test_the_length_a_sequence_claims_decides_nothing(probe, claimed):
    # The items are read as they arrive: no room is made for the claim.
    assert probe.to_float_vector(Liar([1.0, 2.0, 3.0], claimed)) == [1.0, 2.0, 3.0]
    assert probe.to_uint32_vector(Liar([Liar([5], claimed), Liar([6], claimed)], claimed)) == [5, 6]
    with pytest.raises(TypeError):
        probe.to_float_vector(Liar([Liar([1, 2], claimed), Liar([3], claimed)], claimed))


@pytest.mark.parametrize("claimed", CLAIMS)
def test_lists_of_the_script_classes_read_what_the_sequence_holds(pyvkm, claimed):
    assert repr(pyvkm.PropertyFloat(0, Liar([(0, 1), (1, 2)], claimed), False)).count(",") == 4
    block = pyvkm.BoneBlock()
    block.setBoneNames(Liar(["a", "b"], claimed))
    assert block.getBoneNames() == ["a", "b"]
    pyvkm.Lod("l", Liar([1.0, 2.0], claimed))
    pyvkm.BaseBlock().setPositions(Liar([0.0] * 9, claimed))
    pyvkm.Transform("t", Liar([(1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)], claimed))


class Changing:
    """A number whose conversion changes the sequence that holds it."""

    def __init__(self, change):
        self.change = change

    def __float__(self):
        self.change()
        return 2.0


class Listed(list):
    """A list read through its iterator, as any sequence of the script's is."""


CHANGES = {
    "emptied": (list.clear, [1.0, 2.0]),
    "shortened": (list.pop, [1.0, 2.0]),
    "extended": (lambda items: items.extend([4.0, 5]), [1.0, 2.0, 3.0, 4.0, 5.0]),
    "next item replaced": (lambda items: items.__setitem__(2, 7.0), [1.0, 2.0, 7.0]),
    "own place replaced": (lambda items: items.__setitem__(1, 9.0), [1.0, 2.0, 3.0]),
    "items before removed": (lambda items: items.__delitem__(slice(0, 2)), [1.0, 2.0]),
    "extended with a row": (lambda items: items.append([4.0]), TypeError),
}


@pytest.mark.parametrize("kind", [list, Listed])
@pytest.mark.parametrize("change", CHANGES, ids=list(CHANGES))
def test_a_list_changed_while_it_converts_is_read_as_its_iterator_reads_it(probe, kind, change):
    # [1.0, Changing, 3.0]: the conversion of the second item changes the list.
    act, expected = CHANGES[change]
    items = kind([1.0])
    items.append(Changing(lambda: act(items)))
    items.append(3.0)
    if expected is TypeError:
        with pytest.raises(TypeError):
            probe.to_float_vector(items)
    else:
        assert probe.to_float_vector(items) == expected
