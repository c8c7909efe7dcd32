#!/usr/bin/python3
"""Reads what the fleet_record callback wrote and writes, as a Tcl
dict, per host: its recap counts, and the installer's results:

  HOST {recap {ok N changed N failed N unreachable N skipped N}
        tasks {NAME {changed 0|1 failed 0|1 skipped 0|1 msg TEXT warnings LIST
                     sent bundle|archive|""} ...}
        install RESULT plan RESULT diff {before TEXT after TEXT}
        remove RESULT removal_plan RESULT}

RESULT is the installer's JSON line, as the role's qiv_install module
returns it, as a Tcl dict (lists as Tcl lists, the plan's changes as a
list of dicts), or empty when the task did not run; install and remove
also hold the run's standard error. diff is the last diff a task
returned."""
import json
import sys


def tcl(value):
    if isinstance(value, bool):
        return "1" if value else "0"
    if value is None:
        return "{}"
    if isinstance(value, (int, float)):
        return str(value)
    if isinstance(value, dict):
        return tcl(" ".join(tcl(str(k)) + " " + tcl(v) for k, v in value.items()))
    if isinstance(value, list):
        return tcl(" ".join(tcl(v) for v in value))
    text = str(value)
    if text == "":
        return "{}"
    out = []
    for c in text:
        if c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif c in ' {}[]$";\\':
            out.append("\\" + c)
        else:
            out.append(c)
    return "".join(out)


def installer(result):
    return dict(result.get("installer") or {})


def main():
    data = json.load(sys.stdin)
    hosts = {}

    def host(name):
        return hosts.setdefault(name, {"recap": {}, "tasks": {}, "install": {},
                                       "plan": {}, "diff": {}, "remove": {},
                                       "removal_plan": {}})
    for name, stats in data.get("stats", {}).items():
        host(name)["recap"] = {k: stats.get(k, 0) for k in
                               ("ok", "changed", "failures", "unreachable", "skipped")}
        host(name)["recap"]["failed"] = host(name)["recap"].pop("failures")
    for entry in data.get("tasks", []):
        title, result, h = entry["task"], entry["result"], host(entry["host"])
        msg = result.get("msg", "")
        h["tasks"][title] = {
            "changed": bool(result.get("changed")),
            "failed": bool(result.get("failed")),
            "skipped": bool(result.get("skipped")),
            "msg": msg if isinstance(msg, str) else json.dumps(msg),
            "warnings": result.get("warnings") or [],
            "sent": result.get("sent", ""),
        }
        if result.get("skipped"):
            continue
        if isinstance(result.get("diff"), dict) and "installer" in result:
            h["diff"] = {"before": result["diff"].get("before", ""),
                         "after": result["diff"].get("after", "")}
        if "installer" not in result:
            continue
        if title == "Run the installer unattended":
            h["install"] = installer(result)
            h["install"]["stderr"] = result.get("stderr", "")
            h["install"]["kept_config"] = result.get("kept_config", [])
        elif title == "Run the installer's removal unattended":
            h["remove"] = installer(result)
            h["remove"]["stderr"] = result.get("stderr", "")
        elif title == "Plan the removal":
            h["removal_plan"] = installer(result)
        elif title == "Plan the installation":
            h["plan"] = installer(result)
    sys.stdout.write(" ".join(tcl(n) + " " + tcl(h) for n, h in sorted(hosts.items())) + "\n")


main()
