#!/usr/bin/python3
"""The fit benchmark: how well nettrain's rules fit tables it has never seen,
against least squares, FANN and scikit-learn, on held-out rows.

    taskset -c 0-6 bench/fit/fit_benchmark.py [--work DIR] [--seeds N]

Tables: scikit-learn's bundled diabetes and linnerud (regression),
breast_cancer (its class as one 0/1 target) and wine (its three classes as
three 0/1 targets), both scored by accuracy too, and the sample bundled with
nettrain (data/sample). Each is split in its own row order, every fifth row
(rows 4, 9, 14, ...) held out; inputs are scaled into [0, 1] and targets into
[0.1, 0.9] by the training rows' least and greatest values, the same for
every method. Predictions are scaled back, and R² (the mean over the targets
of scikit-learn's r2_score) and RMSE (per target, "/" between targets) are
those of the held-out rows in the targets' own units.

nettrain is built once per setting (NETTRAIN_START, NETTRAIN_SEED,
NETTRAIN_STEP, NETTRAIN_ITERATIONS, NETTRAIN_HIDDEN_UNITS, every size auto)
into DIR, trained through its prompt, and its network file applied to the
held-out inputs by nettrain_predict. FANN (Debian's libfann-dev, through
bench/peers/fann_fit.c) trains with iRprop, 50 hidden units, 100 epochs.
Methods that draw a start give the mean over seeds 1 to N (nettrain, FANN)
or 0 to N - 1 (scikit-learn), N = 5 by default. Times are wall-clock
seconds, every method on one CPU (the first that the process may use; the
builds use them all): for the two programs their whole run, from the start
of the process to its end (nettrain: reading the columns, training, writing
results and network file; FANN: reading its files, training, applying the
network to the held-out rows, whose share is small), for scikit-learn its
fit().
"""

import os

# Every method on one thread (numpy's BLAS included), set before numpy loads.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import argparse
import math
import shutil
import subprocess
import sys
import time
import warnings
from pathlib import Path

import numpy as np
from sklearn import datasets
from sklearn.exceptions import ConvergenceWarning
from sklearn.metrics import r2_score
from sklearn.neural_network import MLPRegressor

REPO = Path(__file__).resolve().parents[2]

# name, start, step, iterations, hidden units; the first is a default build's.
NETTRAIN_BUILDS = [
    ("defaults (diagonal, normalised, 100 it.)", "diagonal", "normalised", 100, 50),
    ("random + normalised, 100 it.", "random", "normalised", 100, 50),
    ("random + rprop, 100 it.", "random", "rprop", 100, 50),
    ("random + rprop, 150 it.", "random", "rprop", 150, 50),
    ("random + rprop, 200 it.", "random", "rprop", 200, 50),
    ("random + rprop, 300 it.", "random", "rprop", 300, 50),
    ("random + rprop, 1000 it.", "random", "rprop", 1000, 50),
    ("random + rprop, 300 it., 20 hidden", "random", "rprop", 300, 20),
    ("random + rprop, 1000 it., 20 hidden", "random", "rprop", 1000, 20),
]


def tables():
    """name -> (inputs, targets, classes): classes is None, "binary" or "argmax"."""
    found = {}
    d = datasets.load_diabetes()
    found["diabetes (10 in, 1 out)"] = (d.data, d.target[:, None], None)
    d = datasets.load_linnerud()
    found["linnerud (3 in, 3 out)"] = (d.data, d.target, None)
    d = datasets.load_breast_cancer()
    found["breast_cancer (30 in, 1 class)"] = (d.data, d.target[:, None].astype(float), "binary")
    d = datasets.load_wine()
    found["wine (13 in, 3 classes)"] = (d.data, np.eye(3)[d.target], "argmax")
    sample = REPO / "data" / "sample"
    columns = lambda names: np.column_stack([np.loadtxt(sample / n) for n in names])
    found["sample (3 in, 2 out)"] = (columns(["i1.txt", "i2.txt", "i3.txt"]), columns(["o1.txt", "o2.txt"]), None)
    return found


class Split:
    def __init__(self, x, y):
        held = np.arange(len(x)) % 5 == 4
        self.x_train, self.x_test = x[~held], x[held]
        self.y_train, self.y_test = y[~held], y[held]
        lo, hi = self.x_train.min(axis=0), self.x_train.max(axis=0)
        span = np.where(hi > lo, hi - lo, 1.0)
        self.in_train = (self.x_train - lo) / span
        self.in_test = (self.x_test - lo) / span
        self.t_lo, self.t_hi = self.y_train.min(axis=0), self.y_train.max(axis=0)
        self.t_span = np.where(self.t_hi > self.t_lo, self.t_hi - self.t_lo, 1.0)
        self.out_train = 0.1 + 0.8 * (self.y_train - self.t_lo) / self.t_span

    def unscaled(self, predicted):
        return (np.asarray(predicted) - 0.1) / 0.8 * self.t_span + self.t_lo


def scores(split, predicted, classes):
    y = split.y_test
    p = split.unscaled(predicted).reshape(y.shape)
    r2 = float(np.mean([r2_score(y[:, o], p[:, o]) for o in range(y.shape[1])]))
    rmse = [math.sqrt(float(np.mean((y[:, o] - p[:, o]) ** 2))) for o in range(y.shape[1])]
    accuracy = None
    if classes == "binary":
        accuracy = float(np.mean((p[:, 0] > 0.5) == (y[:, 0] > 0.5)))
    elif classes == "argmax":
        accuracy = float(np.mean(np.argmax(p, axis=1) == np.argmax(y, axis=1)))
    return r2, rmse, accuracy


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def build_nettrain(work, start, step, iterations, hidden, seed):
    """nettrain of these settings, copied out of a build that each seed
    reconfigures (only the settings' header and main change), and
    nettrain_predict."""
    build = work / f"build-{start}-{step}-{iterations}-{hidden}"
    program = work / "programs" / f"nettrain-{start}-{step}-{iterations}-{hidden}-{seed}"
    if not program.exists():
        run(["cmake", "-S", str(REPO), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
             "-DNETTRAIN_BENCHMARKS=OFF", "-DNETTRAIN_SAMPLES=auto", "-DNETTRAIN_INPUTS=auto",
             "-DNETTRAIN_OUTPUTS=auto", f"-DNETTRAIN_START={start}", f"-DNETTRAIN_SEED={seed}",
             f"-DNETTRAIN_STEP={step}", f"-DNETTRAIN_ITERATIONS={iterations}",
             f"-DNETTRAIN_HIDDEN_UNITS={hidden}"], stdout=subprocess.DEVNULL)
        run(["cmake", "--build", str(build), "--target", "nettrain", "nettrain_predict"], stdout=subprocess.DEVNULL)
        program.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(build / "nettrain" / "nettrain", program)
    return program, build / "nettrain_predict" / "nettrain_predict"


def write_columns(directory, inputs, targets=None):
    # Afresh: the sizes are auto, and a column file of an earlier table would
    # be read as one more input.
    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    for k in range(inputs.shape[1]):
        np.savetxt(directory / f"i{k + 1}.txt", inputs[:, k], fmt="%.17g")
    if targets is not None:
        for k in range(targets.shape[1]):
            np.savetxt(directory / f"o{k + 1}.txt", targets[:, k], fmt="%.17g")


def fit_nettrain(split, program, predict, work):
    train, test = work / "train", work / "test"
    write_columns(train, split.in_train, split.out_train)
    write_columns(test, split.in_test)
    started = time.perf_counter()
    run([str(program)], input=f"{train}\n", text=True, stdout=subprocess.DEVNULL)
    seconds = time.perf_counter() - started
    run([str(predict), "--digits", "17", str(train / "network.json"), str(test)])
    outputs = split.out_train.shape[1]
    predicted = np.column_stack([np.loadtxt(test / f"prediction{o + 1}.txt", ndmin=1) for o in range(outputs)])
    return predicted, seconds


def write_fann(path, inputs, targets):
    with open(path, "w") as f:
        f.write(f"{len(inputs)} {inputs.shape[1]} {targets.shape[1]}\n")
        for x, t in zip(inputs, targets):
            f.write(" ".join(f"{v:.17g}" for v in x) + "\n" + " ".join(f"{v:.17g}" for v in t) + "\n")


def fit_fann(split, peer, work, seed):
    work.mkdir(parents=True, exist_ok=True)
    write_fann(work / "train.data", split.in_train, split.out_train)
    write_fann(work / "test.data", split.in_test, np.zeros((len(split.in_test), split.out_train.shape[1])))
    started = time.perf_counter()
    done = run([str(peer), str(work / "train.data"), str(work / "test.data"), "50", "100", str(seed)],
               capture_output=True, text=True)
    seconds = time.perf_counter() - started
    predicted = np.array([[float(v) for v in line.split()] for line in done.stdout.splitlines()])
    return predicted, seconds


def fit_mlp(split, seed, early_stopping):
    model = MLPRegressor(random_state=seed, early_stopping=early_stopping)
    targets = split.out_train if split.out_train.shape[1] > 1 else split.out_train[:, 0]
    started = time.perf_counter()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        model.fit(split.in_train, targets)
    seconds = time.perf_counter() - started
    return model.predict(split.in_test).reshape(len(split.in_test), -1), seconds


def fit_least_squares(split):
    regressors = np.column_stack([split.in_train, np.ones(len(split.in_train))])
    started = time.perf_counter()
    coefficients, *_ = np.linalg.lstsq(regressors, split.out_train, rcond=None)
    seconds = time.perf_counter() - started
    return np.column_stack([split.in_test, np.ones(len(split.in_test))]) @ coefficients, seconds


def mean_over(runs, split, classes):
    """The mean scores and time of several (predicted, seconds) runs."""
    results = [scores(split, predicted, classes) for predicted, _ in runs]
    r2 = float(np.mean([r for r, _, _ in results]))
    rmse = list(np.mean([m for _, m, _ in results], axis=0))
    accuracy = None if results[0][2] is None else float(np.mean([a for _, _, a in results]))
    return r2, rmse, accuracy, float(np.mean([s for _, s in runs]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", default="/tmp/nettrain-fit", help="builds and scratch files (default %(default)s)")
    parser.add_argument("--seeds", type=int, default=5, help="seeds per method that draws a start (default 5)")
    args = parser.parse_args()
    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    peer = work / "fann_fit"
    run(["cc", "-O2", "-o", str(peer), str(REPO / "bench" / "peers" / "fann_fit.c"), "-ldoublefann", "-lm"])

    seeds = range(1, args.seeds + 1)
    programs = {}
    for name, start, step, iterations, hidden in NETTRAIN_BUILDS:
        programs[name] = [build_nettrain(work, start, step, iterations, hidden, seed)
                          for seed in (seeds if start == "random" else [1])]

    # From here on one CPU for every method and every program it starts.
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    print("| table | method | held-out R² | held-out RMSE | accuracy | time (s) |")
    print("|---|---|---|---|---|---|")
    summary = []
    for table, (x, y, classes) in tables().items():
        split = Split(x, y)
        rows = [("least squares", mean_over([fit_least_squares(split)], split, classes))]
        for name, *_ in NETTRAIN_BUILDS:
            runs = [fit_nettrain(split, program, predict, work / "nettrain") for program, predict in programs[name]]
            rows.append((f"nettrain, {name}", mean_over(runs, split, classes)))
        fann = mean_over([fit_fann(split, peer, work / "fann", seed) for seed in seeds], split, classes)
        rows.append(("FANN iRprop, 50 hidden, 100 epochs", fann))
        for early in (False, True):
            runs = [fit_mlp(split, seed - 1, early) for seed in seeds]
            rows.append((f"MLPRegressor{', early_stopping' if early else ', defaults'}", mean_over(runs, split, classes)))
        for method, (r2, rmse, accuracy, seconds) in rows:
            shown_accuracy = "" if accuracy is None else f"{accuracy:.3f}"
            shown_rmse = " / ".join(f"{m:.4g}" for m in rmse)
            print(f"| {table} | {method} | {r2:.3f} | {shown_rmse} | {shown_accuracy} | {seconds:.3f} |", flush=True)
        summary.append((table, dict((method, r2) for method, (r2, *_rest) in rows), fann[0]))

    print()
    print("| table | FANN (mean R²) | " + " | ".join(name for name, *_ in NETTRAIN_BUILDS[2:]) + " |")
    print("|---|---|" + "---|" * len(NETTRAIN_BUILDS[2:]))
    for table, r2s, fann_r2 in summary:
        cells = [f"{r2s['nettrain, ' + name] - fann_r2:+.3f}" for name, *_ in NETTRAIN_BUILDS[2:]]
        print(f"| {table} | {fann_r2:.3f} | " + " | ".join(cells) + " |")
    print("\n(the second table: each rprop build's held-out R² less FANN's)")


if __name__ == "__main__":
    sys.exit(main())
