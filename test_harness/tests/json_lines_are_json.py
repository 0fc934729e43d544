"""Runs a program that writes a JSON report and checks it: valid UTF-8, one JSON object a
line, each line ended, the events in the order the program told them, the suite's totals those
of the test events, no raw control character in any decoded text but newline and tab, nor
U+FFFE or U+FFFF (which the other reports, the XML among them, show escaped as this one does),
and the count of the failures a bound left out, where there is one."""
import json
import subprocess
import sys

EXPECTED_EVENTS = [
    ("suite", "started"),
    ("test", "started"), ("test", "slow"), ("test", "ok"),
    ("test", "started"), ("test", "slow"), ("test", "failed"),
    ("test", "started"), ("test", "slow"), ("test", "ok"),
    ("test", "started"), ("test", "slow"), ("test", "failed"),
    ("test", "ignored"), ("test", "ignored"),
    ("suite", "failed"),
]


def texts(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for key, item in value.items():
            yield key
            yield from texts(item)
    elif isinstance(value, list):
        for item in value:
            yield from texts(item)


report = subprocess.run(sys.argv[1:], check=True, stdout=subprocess.PIPE).stdout
text = report.decode("utf-8")  # strict: an invalid byte fails the check
assert text.endswith("\n"), "the last line is not ended"
objects = [json.loads(line) for line in text[:-1].split("\n")]
assert all(isinstance(o, dict) for o in objects), "a line is not an object"
events = [(o["type"], o["event"]) for o in objects]
assert events == EXPECTED_EVENTS, f"events {events}"
suite = objects[-1]
finished = [o for o in objects if o["type"] == "test" and o["event"] != "started"
            and o["event"] != "slow"]
for word in ("ok", "failed", "ignored"):
    total = suite["passed" if word == "ok" else word]
    told = sum(o["event"] == word for o in finished)
    assert total == told, f"the suite counts {total} {word}, the events {told}"
assert suite["errors"] == len(suite["error_messages"]), "errors and their messages differ"
for piece in texts(objects):
    bad = [c for c in piece if (ord(c) < 0x20 and c not in "\n\t") or 0x7F <= ord(c) <= 0x9F
           or c in "\ufffe\uffff"]
    assert not bad, f"a raw control character or non-character in {piece!r}"
failed = next(o for o in finished if o["name"] == "sample::tests::fails")
assert failed["failures_not_shown"] == 199999, "the failures left out are counted"
flaky = next(o for o in finished if o["name"] == "sample::tests::flaky")
assert flaky["tries"][0]["failures_not_shown"] == 3, "and those of an earlier try"
print(f"{len(objects)} lines, each a JSON object")
