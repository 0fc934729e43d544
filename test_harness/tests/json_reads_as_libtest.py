"""Reads the harness's JSON stream as a libtest reader would, against libtest's own stream for a
small crate (libtest/output.jsonl, made by libtest/make_output.sh):

  shape          every kind of event the runs write by default is one of libtest's, holding each
                 field libtest's events of that kind always hold, every field both have of the
                 same JSON type; a field or a kind libtest lacks is one the document lists as an
                 extension, and the kinds libtest lacks come only with --json-extra-events
  started_once   one "started" per test that ran, however many tries it took, before its last
                 event, which holds the failed tries before the one it reports
  filtered_out   "filtered_out" counts the tests the selection left out, "test_count" the ones
                 it reports, "measured" is 0
  cause_in_stdout  a failed test's "stdout" holds what it wrote, then why it failed, as
                 libtest's holds the panic: for a crash, its cause

usage: json_reads_as_libtest.py CHECK LIBTEST_OUTPUT DOCUMENT PROGRAM SCRATCH_FOLDER
"""
import json
import os
import re
import subprocess
import sys

CHECK, LIBTEST_OUTPUT, DOCUMENT, PROGRAM, SCRATCH = sys.argv[1:]
SELFTEST = "selftest::tests::"


def run(*arguments, environment=None):
    """The JSON lines of one run of the self-test, its report on stdout."""
    result = subprocess.run([PROGRAM, "-r", "json", *arguments], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env={**os.environ, **(environment or {})},
                            check=False)
    return [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]


def flaky_run(*arguments):
    """A run in which b_passing_checks fails its first try."""
    os.makedirs(SCRATCH, exist_ok=True)
    return run(*arguments, environment={"QUILLMERE_SELFTEST_FLAKY": SCRATCH})


def kind(event):
    return (event["type"], event["event"])


def json_type(value):
    if isinstance(value, bool):
        return "boolean"
    if isinstance(value, (int, float)):
        return "number"
    return {str: "string", list: "array", dict: "object"}[type(value)]


def libtest_kinds():
    """Each kind of libtest's events: the fields each of them holds, and those all of them do."""
    kinds = {}
    with open(LIBTEST_OUTPUT, encoding="utf-8") as stream:
        for line in stream:
            event = json.loads(line)
            fields = {key: json_type(value) for key, value in event.items()}
            seen, always = kinds.setdefault(kind(event), ({}, set(fields)))
            seen.update(fields)
            always &= set(fields)
    return kinds


def documented_extensions():
    """The names the document's JSON section lists in the first column of its tables."""
    with open(DOCUMENT, encoding="utf-8") as stream:
        text = stream.read()
    section = re.search(r"\n## JSON readers\n(.*?)(\n## |\Z)", text, re.S)
    assert section, "the document has no section '## JSON readers'"
    first_cells = re.findall(r"^\|([^|\n]*)\|", section.group(1), re.M)
    return {name for cell in first_cells for name in re.findall(r"`([a-z_]+)`", cell)}


def check_shape():
    libtest = libtest_kinds()
    extensions = documented_extensions()
    timing = ("--slow", "0.05", "--timeout", "0.2")
    default_runs = {
        "tries, a flaky test, a crash, a skipped test, a run error": flaky_run(
            "--retries", "1", "--order", "rand",
            f"{SELFTEST}a_failing_check,{SELFTEST}b_passing_checks,"
            f"{SELFTEST}o_prints_then_aborts,{SELFTEST}i*", "no::such::test"),
        "a timeout past --slow": run(*timing, f"{SELFTEST}x_sleeps_forever"),
        "an interrupt, a test not run": run(
            f"{SELFTEST}b_passing_checks,{SELFTEST}w_interrupts_with_sigint,"
            f"{SELFTEST}x_sleeps_forever"),
    }
    extra = run("--json-extra-events", *timing, f"{SELFTEST}x_sleeps_forever")
    problems = []
    for label, events in {**default_runs, "--json-extra-events": extra}.items():
        for event in events:
            if kind(event) not in libtest:
                if label in default_runs:
                    problems.append(f"{label}: libtest has no event {kind(event)}")
                elif event["event"] not in extensions:
                    problems.append(f"{label}: the event {kind(event)} is no documented extension")
                continue
            seen, always = libtest[kind(event)]
            for key in sorted(always - set(event)):
                problems.append(f"{label}: {kind(event)} lacks {key!r}, which libtest's has")
            for key, value in event.items():
                if key in seen and seen[key] != json_type(value):
                    problems.append(f"{label}: {kind(event)} {key!r} is a {json_type(value)}, "
                                    f"libtest's a {seen[key]}")
                elif key not in seen and key not in extensions:
                    problems.append(f"{label}: {kind(event)} {key!r} is in neither libtest's "
                                    "event nor the document's extensions")
    if not any(kind(event) not in libtest for event in extra):
        problems.append("--json-extra-events wrote no event libtest lacks")
    return sorted(set(problems))


def test_events(events):
    return [event for event in events if event["type"] == "test"]


def check_started_once():
    events = flaky_run("--retries", "2",
                       f"{SELFTEST}a_failing_check,{SELFTEST}b_passing_checks,{SELFTEST}i*")
    tries_before = {"a_failing_check": 2, "b_passing_checks": 1, "i_ignored": 0}
    problems = []
    for name, earlier in tries_before.items():
        mine = [event for event in test_events(events) if event["name"] == SELFTEST + name]
        words = [event["event"] for event in mine]
        started = ["started"] if name != "i_ignored" else []  # the skipped test never ran
        if len(words) != len(started) + 1 or words[:-1] != started or words[-1] == "started":
            problems.append(f"{name}: events {words}, expected {started} and then its last")
        elif len(mine[-1].get("tries", [])) != earlier:
            problems.append(f"{name}: its last event holds {len(mine[-1].get('tries', []))} "
                            f"earlier tries, not {earlier}")
    return problems


def check_filtered_out():
    runs = {
        "nothing selected": run(f"~{SELFTEST}*"),
        "one test": run(f"{SELFTEST}b_passing_checks"),
        "one skipped by its wildcard": run(f"{SELFTEST}i*"),
        "a share of two": run("--partition", "count:1/2",
                              f"{SELFTEST}a_failing_check,{SELFTEST}b_passing_checks"),
        "one not run after --fail-fast": run("--fail-fast",
                                             f"{SELFTEST}a_failing_check,{SELFTEST}b_passing_checks"),
    }
    problems = []
    table = runs["nothing selected"][-1]["filtered_out"]
    for label, events in runs.items():
        first, last = events[0], events[-1]
        reported = sum(1 for event in test_events(events) if event["event"] != "started")
        counts = (first["test_count"], last["filtered_out"], last["measured"])
        if counts != (reported, table - reported, 0):
            problems.append(f"{label}: test_count, filtered_out, measured {counts}, expected "
                            f"{(reported, table - reported, 0)} of a table of {table}")
        if last["passed"] + last["failed"] + last["ignored"] != reported:
            problems.append(f"{label}: the suite's counts do not add up to its {reported} tests")
    if table < 2:
        problems.append(f"with nothing selected, filtered_out is {table}: not the whole table")
    return problems


def check_cause_in_stdout():
    events = run(f"{SELFTEST}o_prints_then_aborts,{SELFTEST}a_failing_check,"
                 f"{SELFTEST}s_writes_output_then_fails")
    failed = {event["name"][len(SELFTEST):]: event for event in test_events(events)
              if event["event"] == "failed"}
    written = {"o_prints_then_aborts": "printed before the abort, without a newline\n",
               "a_failing_check": "",
               "s_writes_output_then_fails": "printf to stdout\n"}
    problems = []
    for name, start in written.items():
        stdout = failed.get(name, {}).get("stdout", "")
        causes = [f"{f['file']}:{f['line']}: {f['message']}\n"
                  for f in failed.get(name, {}).get("failures", [])]
        if not causes or not stdout.startswith(start) or \
                any(cause not in stdout[len(start):] for cause in causes):
            problems.append(f"{name}: stdout {stdout!r} does not hold what it wrote "
                            f"({start!r}), then each failure {causes}")
    if "killed by SIGABRT" not in failed.get("o_prints_then_aborts", {}).get("stdout", ""):
        problems.append("the crashed test's stdout does not name its cause")
    return problems


problems = globals()["check_" + CHECK]()
for problem in problems:
    print(problem)
if problems:
    sys.exit(1)
print(f"{CHECK}: as a libtest reader reads it")
