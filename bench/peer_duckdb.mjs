// Benchmark peer: answers the benchmarked kestrovane-stats queries with DuckDB and prints them as JSON.
// Usage: node peer_duckdb.mjs QUERY FILE [--threads N] [--client C --year Y --month M]
// The usage_* queries key each group as "client<TAB>YYYY-MM"; durations are in hours.
import { DuckDBInstance } from '@duckdb/node-api';

const TICKS = '(trunc(audio_duration)::BIGINT + 14) // 15';

const MONTH_KEY = (row) => `${row[0] ?? ''}\t${String(row[1]).padStart(4, '0')}-${String(row[2]).padStart(2, '0')}`;

const QUERIES = {
  sum_year: {
    sql: `SELECT year, sum(audio_duration) AS total, sum(${TICKS}) AS ticks
          FROM read_csv_auto($file) GROUP BY year ORDER BY year`,
    shape: (rows) => ({ groups: Object.fromEntries(rows.map((r) => [String(r[0]), [Number(r[1]), Number(r[2])]])) }),
  },
  mean_detail: {
    sql: `SELECT avg(audio_duration), coalesce(sum(${TICKS}), 0)
          FROM read_csv_auto($file) WHERE client = $client AND year = $year AND month = $month`,
    shape: (rows) => ({ value: rows[0][0] === null ? NaN : Number(rows[0][0]), ticks: Number(rows[0][1]) }),
  },
  conn_client: {
    sql: `SELECT client, count(*) FROM read_csv_auto($file) WHERE client IS NOT NULL
          GROUP BY client ORDER BY count(*) DESC`,
    shape: (rows) => ({ counts: Object.fromEntries(rows.map((r) => [String(r[0]), Number(r[1])])) }),
  },
  conn_failed: {
    sql: `SELECT count(*) FROM read_csv_auto($file) WHERE blocks = 0`,
    shape: (rows) => ({ count: Number(rows[0][0]) }),
  },
  usage_client_month: {
    sql: `SELECT client, year, month, count(*), count(*) FILTER (WHERE blocks = 0),
                 sum(audio_duration) / 3600, coalesce(sum(${TICKS}), 0)
          FROM read_csv_auto($file) GROUP BY client, year, month`,
    shape: (rows) => ({ groups: Object.fromEntries(rows.map((r) => [MONTH_KEY(r), r.slice(3).map(Number)])) }),
  },
  usage_client_month_pct: {
    sql: `SELECT client, year, month, quantile_cont(audio_duration, 0.5) / 3600,
                 quantile_cont(audio_duration, 0.95) / 3600, quantile_cont(audio_duration, 0.99) / 3600
          FROM read_csv_auto($file) GROUP BY client, year, month`,
    shape: (rows) => ({ groups: Object.fromEntries(rows.map((r) => [MONTH_KEY(r), r.slice(3).map(Number)])) }),
  },
  infos_ip: {
    sql: `SELECT DISTINCT ip FROM read_csv_auto($file) WHERE ip IS NOT NULL ORDER BY ip COLLATE "C"`,
    shape: (rows) => ({ keys: rows.map((r) => String(r[0])) }),
  },
};

function parse_args(argv) {
  const [query, file, ...rest] = argv;
  const options = {};
  for (let i = 0; i < rest.length; i += 2) {
    if (!rest[i].startsWith('--') || i + 1 >= rest.length) throw new Error(`bad argument: ${rest[i]}`);
    options[rest[i].slice(2)] = rest[i + 1];
  }
  if (!(query in QUERIES) || !file) {
    throw new Error(`usage: peer_duckdb.mjs {${Object.keys(QUERIES).join(',')}} FILE [--threads N] [--client C --year Y --month M]`);
  }
  return { query, file, options };
}

async function main() {
  const { query, file, options } = parse_args(process.argv.slice(2));
  const config = options.threads ? { threads: String(options.threads) } : {};
  const instance = await DuckDBInstance.create(':memory:', config);
  const connection = await instance.connect();
  const values = { file };
  if (query === 'mean_detail') {
    values.client = options.client;
    values.year = Number(options.year);
    values.month = Number(options.month);
  }
  const reader = await connection.runAndReadAll(QUERIES[query].sql, values);
  process.stdout.write(JSON.stringify(QUERIES[query].shape(reader.getRows())) + '\n');
}

main().catch((error) => {
  process.stderr.write(`peer_duckdb: ${error.message}\n`);
  process.exit(1);
});
