"""Reference of the greedy reduction of animation keys, in the f32 and f64 arithmetic of the
module, for tests that check byte for byte the keys a script's keys reduce to.

Keys are (time, value) pairs sorted by time, with times and values as the module holds them
(f32 values already rounded with ``f32``). A family says how the keys of one kind are sampled
and compared:

* ``FLOAT``: an f32 value; the weight and the mix in f64, the sample rounded to f32, the test
  in f32 (``PropertyFloat`` and the lights);
* ``VEC``: a tuple of f32 (``PropertyFloat2``, ``PropertyFloat3``): the weight in f64, the mix
  and the test in f32;
* ``POSITION``: a tuple of f64 mixed linearly in f64 (position and scale channels);
* ``ROTATION``: a quaternion (x, y, z, w) of f64 on the spherical curve, not normalised
  (rotation channels).
"""

import bisect
import math
from dataclasses import dataclass
from typing import Callable

from vkm10 import f32


@dataclass(frozen=True)
class Family:
    mix: Callable  # (value a, value b, weight) -> the sample
    close: Callable  # (value, sample, tolerance) -> whether every component is within it


def _mix_float(a, b, w):
    return f32(a * (1.0 - w) + b * w)


def _close_float(x, s, e):
    return abs(f32(x - s)) <= f32(e)


def _mix_vec(a, b, w):
    wa, wb = f32(1.0 - w), f32(w)
    return tuple(f32(f32(x * wa) + f32(y * wb)) for x, y in zip(a, b))


def _close_vec(x, s, e):
    e = f32(e)
    return all(abs(f32(p - q)) <= e for p, q in zip(x, s))


def _mix_linear(a, b, w):
    return tuple(x * (1.0 - w) + y * w for x, y in zip(a, b))


def _close_f64(x, s, e):
    return all(abs(p - q) <= e for p, q in zip(x, s))


def _slerp(q0, q1, f):
    c = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3]
    if c < 0.0:
        q1 = tuple(-x for x in q1)
        c = -c
    if 1.0 - c > 1e-5:
        theta = math.acos(c)
        sin_theta = math.sin(theta)
        a = math.sin((1.0 - f) * theta) / sin_theta
        b = math.sin(f * theta) / sin_theta
    else:
        a, b = 1.0 - f, f
    return tuple(a * x + b * y for x, y in zip(q0, q1))


FLOAT = Family(_mix_float, _close_float)
VEC = Family(_mix_vec, _close_vec)
POSITION = Family(_mix_linear, _close_f64)
ROTATION = Family(_slerp, _close_f64)


def _sample(times, values, t, family):
    if times[0] >= t:
        return values[0]
    if t >= times[-1]:
        return values[-1]
    b = bisect.bisect_right(times, t)
    w = (t - times[b - 1]) / (times[b] - times[b - 1])
    return family.mix(values[b - 1], values[b], w)


def sample(keys, t, family=FLOAT):
    """The curve of the keys (sorted by time) at time t: clamped at the ends, else the mix of
    the keys around t (of keys with t's time, the last)."""
    return _sample([k[0] for k in keys], [k[1] for k in keys], t, family)


def reduce_keys(keys, tolerance, family=FLOAT):
    """Greedy reduction of keys sorted by time: the first key is kept; the keys are considered
    from the last to the first, then the last once more, and a key is kept when the curve of
    the kept keys misses it by more than the tolerance; the sweeps repeat while they keep a
    key and some key is not kept. A key is kept at most once."""
    if len(keys) < 2:
        return list(keys)
    at, times, values = [0], [keys[0][0]], [keys[0][1]]

    def consider(i):
        place = bisect.bisect_left(at, i)
        if place < len(at) and at[place] == i:
            return False
        t, x = keys[i]
        if family.close(x, _sample(times, values, t, family), tolerance):
            return False
        at.insert(place, i)
        times.insert(place, t)
        values.insert(place, x)
        return True

    def sweep():
        added = False
        for i in reversed(range(len(keys))):
            added |= consider(i)
        return added

    added = sweep()
    added |= consider(len(keys) - 1)
    while added and len(at) < len(keys):
        added = sweep()
    return [keys[i] for i in at]


def prepare_keys(keys, tolerance, family=FLOAT):
    """The keys sorted by time (keys of one time in the order given) and reduced; the reduced
    keys replace them when their count differs."""
    keys = sorted(keys, key=lambda k: k[0])
    reduced = reduce_keys(keys, tolerance, family)
    return reduced if len(reduced) != len(keys) else keys
