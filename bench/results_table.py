"""The benchmark results as the table scripts/bench prints and
scripts/bench-readme writes into the README."""


def number(x):
    if x is None:
        return "-"
    if abs(x) >= 1e6:
        return f"{x / 1e6:.2f} M"
    if abs(x) >= 1e4:
        return f"{x / 1e3:.1f} k"
    return f"{x:.2f}" if abs(x) < 100 else f"{x:.0f}"


def table(measures):
    """The measures (results.json's objects) as a Markdown table."""
    header = ("measure", "value", "baseline", "ratio", "min", "max", "target", "met", "link limit")
    rows = [header] + [(m["name"], number(m["value"]), number(m["baseline"]),
                        number(m["ratio"]), number(m["min"]), number(m["max"]), m["target"] or "-",
                        {True: "yes", False: "NO", None: "-"}[m["met"]], number(m.get("limit")))
                       for m in measures]
    widths = [max(len(row[i]) for row in rows) for i in range(len(header))]
    lines = ["| " + " | ".join(cell.ljust(w) for cell, w in zip(row, widths)) + " |" for row in rows]
    lines.insert(1, "|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(lines)
