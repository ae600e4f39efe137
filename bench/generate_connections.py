#!/usr/bin/env python3
"""Writes a realistic, seeded connections_report.csv for benchmarks and examples (stdlib only)."""

import argparse
import bisect
import csv
import datetime
import gzip
import io
import os
import random
import sys

HEADER = ["year", "month", "day", "hour", "client", "ip", "blocks", "audio_duration"]
BATCH_ROWS = 50_000

# Word pools for client names; none of them reads as a number or as a missing-value marker.
FIRST_WORDS = [
    "acme", "Radio", "Nordwind", "TeleCall", "MedScribe", "Ville", "Hotline", "Studio", "Atlas",
    "Polaris", "Kappa", "Orion", "Lumen", "Vega", "Helix", "Cobalt", "Quartz", "Sirius", "Boreal",
    "Zephyr", "Ember", "Nimbus", "Talia", "Juno", "Mistral", "Sable", "Fjord", "Delta", "Arcadia",
    "Hôpital", "Clinique", "Tribunal", "Mairie", "Campus", "Banque", "Assur", "Transit", "Museo",
]
SECOND_WORDS = [
    "Nord", "Sud", "Est", "Ouest", "Centre", "Santé", "Media", "Voice", "Desk", "Care", "Lab",
    "Support", "Archive", "Live", "Services", "Group", "Partners", "Labs", "Conseil", "Direct",
]
SUFFIXES = ["SA", "SARL", "GmbH", "Ltd", "Inc.", "AG", "& Co", "BV"]


def client_name(rank, rng, used):
    """Return a unique client name; the style depends on the rank so that small
    client sets (the bundled example) stay plain while large ones carry blanks,
    commas and double quotes."""
    while True:
        style = rank % 6 if rank < 12 else rank % 10
        first = rng.choice(FIRST_WORDS)
        second = rng.choice(SECOND_WORDS)
        if style in (0, 2):
            name = f"{first.lower()}-{second.lower()}"
        elif style in (1, 4):
            name = f"{first} {second}"
        elif style == 3:
            name = f"{first}_{rng.randint(1, 99):02d}"
        elif style == 5:
            name = f"{first}{second}"
        elif style == 6:
            name = f"{first} {second}, {rng.choice(SUFFIXES[:-2])}"
        elif style == 7:
            name = f'{first} "{second}"'
        elif style == 8:
            name = f"{first} {second} {rng.choice(SUFFIXES)}"
        else:
            name = f"{first.lower()}.{second.lower()}"
        if name not in used:
            used.add(name)
            return name


def ipv4(rng):
    kind = rng.random()
    if kind < 0.35:
        return f"10.{rng.randint(0, 255)}.{rng.randint(0, 255)}.{rng.randint(1, 254)}"
    if kind < 0.55:
        return f"192.168.{rng.randint(0, 255)}.{rng.randint(1, 254)}"
    if kind < 0.65:
        return f"172.{rng.randint(16, 31)}.{rng.randint(0, 255)}.{rng.randint(1, 254)}"
    first = rng.choice([31, 37, 46, 62, 77, 78, 80, 81, 82, 83, 86, 88, 90, 91, 92, 109, 151, 176, 185, 193, 195, 212, 213])
    return f"{first}.{rng.randint(0, 255)}.{rng.randint(0, 255)}.{rng.randint(1, 254)}"


def ipv6(rng):
    groups = [f"{rng.randint(0, 0xFFFF):x}" for _ in range(4)]
    return f"2001:db8:{groups[0]}:{groups[1]}::{groups[2]}:{groups[3]}"


def build_clients(rng, n_clients, n_ips, first_year, last_year):
    """Clients by popularity rank with Zipf-like weights, a first active year, and
    their own skewed set of IP addresses."""
    used = set()
    names = [client_name(rank, rng, used) for rank in range(n_clients)]
    weights = [1.0 / (rank + 1) ** 1.1 for rank in range(n_clients)]
    span = last_year - first_year
    # The most popular third is there from the start; the others join over the years.
    starts = [first_year if rank < max(1, n_clients // 3) else first_year + rng.randint(0, span) for rank in range(n_clients)]
    # Every client gets at least one address; the rest go preferably to big clients.
    ip_counts = [1] * n_clients
    for _ in range(max(0, n_ips - n_clients)):
        ip_counts[rng.choices(range(n_clients), weights=[w ** 0.5 for w in weights])[0]] += 1
    seen = set()
    client_ips = []
    for count in ip_counts:
        ips = []
        while len(ips) < count:
            ip = ipv6(rng) if rng.random() < 0.08 else ipv4(rng)
            if ip not in seen:
                seen.add(ip)
                ips.append(ip)
        ip_cum = list(_accumulate([1.0 / (i + 1) for i in range(count)]))
        client_ips.append((ips, ip_cum))
    return names, weights, starts, client_ips


def client_names(seed, clients=300, ips=2000, first_year=2019, last_year=2026):
    """The client names of a generated file, most popular first."""
    return build_clients(random.Random(seed), clients, ips, first_year, last_year)[0]


def _accumulate(values):
    total = 0.0
    for v in values:
        total += v
        yield total


def build_hours(first_year, last_year):
    """Every hour of the period with its prefix text and a traffic weight
    (growth over the years, office hours, quieter weekends)."""
    prefixes = []
    years = []
    cum = []
    total = 0.0
    day = datetime.date(first_year, 1, 1)
    end = datetime.date(last_year, 12, 31)
    one_day = datetime.timedelta(days=1)
    span = max(1, last_year - first_year)
    while day <= end:
        growth = 0.35 + 0.65 * (day.year - first_year) / span
        weekend = 0.35 if day.weekday() >= 5 else 1.0
        for hour in range(24):
            if 8 <= hour <= 18:
                daily = 1.0
            elif 6 <= hour <= 21:
                daily = 0.45
            else:
                daily = 0.08
            total += growth * weekend * daily
            cum.append(total)
            prefixes.append((day.year, day.month, day.day, hour))
            years.append(day.year)
        day += one_day
    return prefixes, years, cum


def sorted_uniforms(rng, n):
    """Yield n sorted uniform samples in ascending order, one at a time, without
    holding them all (descending order statistics, mirrored)."""
    current = 1.0
    for i in range(n, 0, -1):
        current *= rng.random() ** (1.0 / i)
        yield 1.0 - current


def duration_text(rng, seconds):
    decimals = rng.choice((1, 2, 2, 3, 3, 3))
    return f"{seconds:.{decimals}f}"


def generate(out, args):
    rng = random.Random(args.seed)
    names, weights, starts, client_ips = build_clients(rng, args.clients, args.ips, args.first_year, args.last_year)
    prefixes, years, hour_cum = build_hours(args.first_year, args.last_year)
    total_weight = hour_cum[-1]
    year_cums = {}
    for year in range(args.first_year, args.last_year + 1):
        year_cums[year] = list(_accumulate([w if starts[i] <= year else 0.0 for i, w in enumerate(weights)]))

    writer = csv.writer(out, lineterminator="\n", quoting=csv.QUOTE_MINIMAL)
    writer.writerow(HEADER)
    batch = []
    random_ = rng.random
    lognormvariate = rng.lognormvariate
    for u in sorted_uniforms(rng, args.rows):
        h = bisect.bisect_right(hour_cum, u * total_weight)
        if h >= len(prefixes):
            h = len(prefixes) - 1
        year, month, day, hour = prefixes[h]
        ccum = year_cums[year]
        c = bisect.bisect_right(ccum, random_() * ccum[-1])
        if c >= len(names):
            c = len(names) - 1
        ips, ip_cum = client_ips[c]
        ip = ips[min(len(ips) - 1, bisect.bisect_right(ip_cum, random_() * ip_cum[-1]))]
        r = random_()
        if r < args.failed_share:
            blocks = 0
            duration = "0.0"
        else:
            seconds = min(4 * 3600.0, lognormvariate(4.1, 1.1))
            if r < args.failed_share + 0.01:
                seconds = 0.0  # connected, but nothing was said
            blocks = max(1, int(seconds * 3.125) + int(random_() * 4))
            duration = duration_text(rng, seconds)
        if args.empty_durations and random_() < 0.005:
            duration = ""
        batch.append((year, month, day, hour, names[c], ip, blocks, duration))
        if len(batch) >= BATCH_ROWS:
            writer.writerows(batch)
            batch.clear()
    writer.writerows(batch)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Generate a realistic connections_report.csv.")
    parser.add_argument("output", nargs="?", default="-", help="output path ('-' for standard output)")
    parser.add_argument("--rows", type=int, default=1_000_000, help="number of data rows (default 1000000)")
    parser.add_argument("--seed", type=int, default=42, help="random seed (default 42)")
    parser.add_argument("--clients", type=int, default=300, help="number of clients (default 300)")
    parser.add_argument("--ips", type=int, default=2000, help="number of IP addresses (default 2000)")
    parser.add_argument("--first-year", type=int, default=2019)
    parser.add_argument("--last-year", type=int, default=2026)
    parser.add_argument("--failed-share", type=float, default=0.05, help="share of never established connections")
    parser.add_argument("--empty-durations", action="store_true", help="leave about 0.5%% of audio_duration cells empty")
    parser.add_argument("--gzip", action="store_true", help="gzip-compress the output")
    parser.add_argument("--print-clients", action="store_true", help="print the client names, most popular first, and exit")
    args = parser.parse_args(argv)
    if args.rows < 0 or args.clients < 1 or args.ips < args.clients or args.first_year > args.last_year:
        parser.error("need rows >= 0, clients >= 1, ips >= clients and first-year <= last-year")

    if args.print_clients:
        names = client_names(args.seed, args.clients, args.ips, args.first_year, args.last_year)
        try:
            sys.stdout.write("".join(name + "\n" for name in names))
            sys.stdout.flush()
        except BrokenPipeError:
            # The reader has seen enough; keep the exit-time flush quiet.
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0

    if args.output == "-":
        if args.gzip:
            with gzip.GzipFile(fileobj=sys.stdout.buffer, mode="wb", compresslevel=6, mtime=0) as raw:
                with io.TextIOWrapper(raw, encoding="utf-8", newline="") as out:
                    generate(out, args)
        else:
            generate(sys.stdout, args)
        return 0
    if args.gzip:
        # mtime=0 keeps the compressed file byte-identical for a given seed.
        with open(args.output, "wb") as f, gzip.GzipFile(fileobj=f, mode="wb", compresslevel=6, mtime=0) as raw:
            with io.TextIOWrapper(raw, encoding="utf-8", newline="") as out:
                generate(out, args)
    else:
        with open(args.output, "w", encoding="utf-8", newline="", buffering=1 << 20) as out:
            generate(out, args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
