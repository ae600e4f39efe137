#!/usr/bin/python3
"""Benchmark peer: answers the benchmarked kestrovane-stats queries with pandas and prints them as JSON."""

import argparse
import json
import sys

import numpy as np
import pandas as pd

TICK_SECONDS = 15


def ticks(durations):
    """Whole ticks taken by each connection's duration, truncated to seconds and rounded up."""
    seconds = np.trunc(durations.to_numpy(dtype="float64"))
    return int(np.sum(np.ceil(seconds / TICK_SECONDS)))


def sum_year(df, _args):
    groups = df.groupby("year", sort=True)["audio_duration"]
    return {"groups": {str(int(year)): [float(g.sum()), ticks(g)] for year, g in groups}}


def mean_detail(df, args):
    rows = df[(df["client"] == args.client) & (df["year"] == args.year) & (df["month"] == args.month)]
    return {"value": float(rows["audio_duration"].mean()), "ticks": ticks(rows["audio_duration"])}


def conn_client(df, _args):
    return {"counts": {str(k): int(v) for k, v in df["client"].value_counts().items()}}


def conn_failed(df, _args):
    return {"count": int((df["blocks"] == 0).sum())}


def infos_ip(df, _args):
    return {"keys": sorted(str(ip) for ip in df["ip"].dropna().unique())}


QUERIES = {
    "sum_year": sum_year,
    "mean_detail": mean_detail,
    "conn_client": conn_client,
    "conn_failed": conn_failed,
    "infos_ip": infos_ip,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("query", choices=sorted(QUERIES))
    parser.add_argument("file")
    parser.add_argument("--client")
    parser.add_argument("--year", type=int)
    parser.add_argument("--month", type=int)
    args = parser.parse_args()
    df = pd.read_csv(args.file)
    json.dump(QUERIES[args.query](df, args), sys.stdout, ensure_ascii=False)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
