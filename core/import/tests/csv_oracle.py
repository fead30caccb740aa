"""Writes random well-formed CSV files with Python's csv module, and next to each the rows
that Python's csv.reader reads back from it, as JSON. Used by the CSV reader's tests."""
import csv
import io
import json
import random
import sys

ALPHABET = ['a', 'b', 'Z', ' ', ',', '"', '\n', '\r\n', '\u00e9', '\u20ac', '\U0001F600', '1', ';', "'"]


def cell(rng):
    return ''.join(rng.choice(ALPHABET) for _ in range(rng.randint(0, 8)))


def main(out_dir, count):
    rng = random.Random(20261216)
    for n in range(count):
        width = rng.randint(2, 6)
        rows = [[cell(rng) for _ in range(width)] for _ in range(rng.randint(1, 12))]
        buffer = io.StringIO(newline='')
        writer = csv.writer(buffer, lineterminator=rng.choice(['\r\n', '\n']),
                            quoting=rng.choice([csv.QUOTE_MINIMAL, csv.QUOTE_ALL]))
        writer.writerows(rows)
        text = ('\ufeff' if rng.random() < 0.3 else '') + buffer.getvalue()
        with open(f'{out_dir}/{n}.csv', 'w', encoding='utf-8', newline='') as f:
            f.write(text)
        with open(f'{out_dir}/{n}.csv', encoding='utf-8-sig', newline='') as f:
            read_back = list(csv.reader(f))
        with open(f'{out_dir}/{n}.json', 'w', encoding='utf-8') as f:
            json.dump(read_back, f, ensure_ascii=False)


if __name__ == '__main__':
    main(sys.argv[1], int(sys.argv[2]))
