#!/usr/bin/env python3
"""Fits a map of spectra on a Dask cluster: one tarnex.fit_many per block.

The spectra are a 2-D dask array (one spectrum a row), chunked by rows;
dask.array.map_blocks runs tarnex.fit_many on every block on the workers of a
distributed cluster, and the blocks of parameter maps come back in row order.
Every row's result is what fit_many (and so tarnex.fit) gives for it on one
machine, bit for bit.

    python3 dask_fit_map.py                          # a LocalCluster of 2 processes
    python3 dask_fit_map.py --scheduler tcp://host:8786 --spectra 1000000

With --scheduler the workers of that cluster do the fitting: each must be able
to `import tarnex` (the same build on every machine, on its PYTHONPATH or
installed by `cmake --install`). The maps are written to --output (.npz: values,
errors, chi_square, converged), and the throughput is printed.
"""

import argparse
import time

import numpy as np

import tarnex

START = (1.0, 0.0, 0.3, 0.0)  # Gaussian: height, centre, width, offset
PARAMETERS = len(START)


def spectra(count, points, seed=1):
    """A synthetic map: one Gaussian peak per spectrum, of varying height, centre
    and width, with noise. The same on every machine for the same arguments."""
    rng = np.random.default_rng(seed)
    x = np.linspace(-1.0, 1.0, points)
    height = rng.uniform(0.5, 2.0, (count, 1))
    centre = rng.uniform(-0.3, 0.3, (count, 1))
    width = rng.uniform(0.15, 0.4, (count, 1))
    Y = height * np.exp(-((x - centre) / width) ** 2) + 0.1 + rng.normal(0.0, 0.01, (count, points))
    return x, Y


def fit_block(block, x, start, jobs):
    """The fits of one block of rows, as one array: values, errors, chi-square,
    converged (rows x (2 n + 2))."""
    if block.shape[0] == 0:
        return np.empty((0, 2 * PARAMETERS + 2))
    many = tarnex.fit_many("gauss", x, block, start=start, jobs=jobs)
    return np.hstack([many.values, many.errors, many.chi_square[:, None],
                      many.converged[:, None].astype(np.float64)])


def split(packed):
    """The parameter maps of fit_block's packed columns."""
    n = PARAMETERS
    return dict(values=packed[:, :n], errors=packed[:, n:2 * n], chi_square=packed[:, 2 * n],
                converged=packed[:, 2 * n + 1] == 1.0)


def fit_map(client, x, Y, rows_per_block=500, start=START, jobs=1):
    """Fits every row of Y (a numpy array) on the cluster of client; the maps."""
    import dask.array as da

    spectra_array = da.from_array(Y, chunks=(rows_per_block, Y.shape[1]))
    x_on_cluster = client.scatter(x, broadcast=True)
    packed = spectra_array.map_blocks(fit_block, x_on_cluster, np.asarray(start, dtype=float), jobs,
                                      dtype=np.float64,
                                      chunks=(spectra_array.chunks[0], (2 * PARAMETERS + 2,)))
    return split(client.compute(packed).result())


def local_cluster(workers=2):
    """A LocalCluster of worker processes, one thread each, without a dashboard."""
    from distributed import Client, LocalCluster

    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           dashboard_address=None)
    return cluster, Client(cluster)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--scheduler", help="address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, default=2, help="local worker processes")
    parser.add_argument("--spectra", type=int, default=20000)
    parser.add_argument("--points", type=int, default=200)
    parser.add_argument("--rows-per-block", type=int, default=1000)
    parser.add_argument("--jobs", type=int, default=1, help="fit_many threads per block")
    parser.add_argument("--output", default="parameter_maps.npz")
    arguments = parser.parse_args()

    x, Y = spectra(arguments.spectra, arguments.points)
    if arguments.scheduler:
        from distributed import Client
        cluster, client = None, Client(arguments.scheduler)
    else:
        cluster, client = local_cluster(arguments.workers)
    try:
        began = time.perf_counter()
        maps = fit_map(client, x, Y, arguments.rows_per_block, jobs=arguments.jobs)
        seconds = time.perf_counter() - began
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    np.savez(arguments.output, **maps)
    print(f"{arguments.spectra} spectra of {arguments.points} points in {seconds:.2f} s: "
          f"{arguments.spectra / seconds:.0f} spectra/s, "
          f"{int(maps['converged'].sum())} converged; maps in {arguments.output}")


if __name__ == "__main__":
    main()
