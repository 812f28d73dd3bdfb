#!/usr/bin/env python3
"""Turns Google Benchmark JSON (repetitions interleaved in one process) into qel's goal lines.

  report.py RESULT.json [RESULT.json ...]

Prints a table of medians, how cost grows with size, then one line per goal:
  ratio NAME VALUE   qel's median time / the peer's median time, same run
  rate NAME VALUE    a throughput
A goal whose benchmarks did not run (e.g. the OpenGL ones without a display) prints
"skipped NAME (why)" instead.
"""
import json
import re
import sys

KINDS = ("rgb", "rgba", "adam7")
HD = "1920/1080"

# name, [(qel benchmark, peer benchmark), ...], goal (at most); with several pairs the worst
# ratio counts.
RATIOS = [
    ("present_1080p_vs_sdl", [(f"BM_present_qel/{HD}", f"BM_present_sdl/{HD}")], 1.02),
    ("present_1080p_vs_memcpy", [(f"BM_present_qel/{HD}", f"BM_present_memcpy/{HD}")], 1.15),
    ("png_load_1080p_vs_spng", [(f"BM_png_load_qel/{k}/{HD}", f"BM_png_load_spng/{k}/{HD}") for k in KINDS], 1.05),
    ("png_load_1080p_vs_stb", [(f"BM_png_load_qel/{k}/{HD}", f"BM_png_load_stb/{k}/{HD}") for k in KINDS], 1.0),
    ("png_file_vs_memory", [(f"BM_png_load_qel_file/{k}/{HD}", f"BM_png_load_qel/{k}/{HD}") for k in KINDS], 1.05),
    ("jpeg_load_1080p_vs_turbo", [(f"BM_jpeg_load_qel/{HD}", f"BM_jpeg_load_turbo/{HD}")], 1.05),
    ("png_save_1080p_vs_libpng", [(f"BM_png_save_qel/{HD}", f"BM_png_save_libpng/{HD}")], 1.02),
    ("jpeg_save_1080p_vs_turbo", [(f"BM_jpeg_save_qel/{HD}", f"BM_jpeg_save_turbo/{HD}")], 1.05),
    ("png_save_async_main_thread_vs_memcpy", [(f"BM_png_save_async_main/{HD}/iterations:16/manual_time",
                                               f"BM_frame_memcpy/{HD}/manual_time")], 3.0),
    ("png_save_fast_vs_default", [(f"BM_png_save_fast/{HD}", f"BM_png_save_default/{HD}")], 0.2),
    ("tokenize_vs_stb", [("BM_tokenize_qel/20", "BM_tokenize_stb/20")], 2.5),
    ("font_file_max_vs_read", [("BM_font_file_qel", "BM_font_file_read")], 1.5),
    ("font_memory_max_vs_memcpy", [("BM_font_memory_qel", "BM_font_memory_memcpy")], 1.25),
    ("gl_draw_1080p_vs_texture", [("BM_gl_draw_qel/real_time", "BM_gl_draw_texture/real_time")], 1.5),
    ("present_scaled_4x_vs_memcpy", [("BM_view_present/w:480/h:270/fit:1", "BM_view_memcpy")], 0.8),
    ("present_aspect_vs_memcpy", [("BM_view_present/w:640/h:480/fit:2", "BM_view_memcpy")], 1.0),
    ("poll_vs_sdl_pollevent", [("BM_poll_qel", "BM_poll_sdl")], 1.5),
    ("blit_alpha_1080p_vs_pixman", [("BM_blit_alpha_qel", "BM_blit_alpha_pixman")], 0.85),
    ("sprites_vs_pixman", [(f"BM_sprites_qel/{s}", f"BM_sprites_pixman/{s}") for s in ("640/480", HD)], 0.6),
    ("fill_1080p_vs_memset", [("BM_fill_qel", "BM_fill_memset")], 1.1),
    ("lines_vs_sdlgfx", [("BM_lines_qel", "BM_lines_sdlgfx")], 0.8),
    ("fill_circles_vs_sdlgfx", [("BM_fill_circles_qel", "BM_fill_circles_sdlgfx")], 0.5),
    ("rotated_sprites_vs_pixman", [("BM_rotated_sprites_qel", "BM_rotated_sprites_pixman")], 0.6),
    ("rotated_bilinear_vs_pixman", [("BM_rotated_bilinear_qel", "BM_rotated_bilinear_pixman")], 0.5),
    ("rotozoom_vs_sdlgfx", [("BM_rotated_sprites_qel", "BM_rotozoom_sdlgfx")], 0.5),
    ("rotated_fullscreen_bilinear_vs_pixman",
     [("BM_rotated_fullscreen_bilinear_qel", "BM_rotated_fullscreen_bilinear_pixman")], 0.5),
    ("tinted_blit_vs_pixman", [("BM_tinted_blit_qel", "BM_tinted_blit_pixman")], 0.85),
    ("additive_blit_vs_pixman", [("BM_additive_blit_qel", "BM_additive_blit_pixman")], 1.0),
    ("mix_32_voices_vs_sdl_mixaudio", [("BM_mix_qel/real_time", "BM_mix_sdl_mixaudio/real_time")], 0.25),
    ("vorbis_decode_vs_vorbisfile", [("BM_vorbis_load_qel/real_time", "BM_vorbis_load_vorbisfile/real_time")], 1.1),
    ("text_paragraph_vs_sdl_ttf", [("BM_text_paragraph_qel", "BM_text_paragraph_sdl_ttf")], 0.08),
    ("text_paragraph_vs_freetype", [("BM_text_paragraph_qel", "BM_text_paragraph_freetype")], 0.04),
]
# Frame pacing: each loop's medians over its rounds of the counters p99_late_ms (lateness
# against the deadlines) and cpu_ms (CPU time while waiting).
PACERS = [("qel FramePacer", "BM_pace_qel"), ("SDL_Delay", "BM_pace_sdl_delay"), ("busy-wait", "BM_pace_busywait")]
PACER_BUSY = "BM_pace_busywait"
# name, value of a loop given (its counters, the busy-wait's), goal (at most)
PACING = [
    ("pacer_p99_late_ms", lambda c, b: c["p99_late_ms"], 0.5),
    ("pacer_cpu_vs_busywait", lambda c, b: c["cpu_ms"] / b["cpu_ms"], 0.10),
    ("pacer_p99_vs_busywait", lambda c, b: c["p99_late_ms"] / b["p99_late_ms"] if b["p99_late_ms"] > 0 else float("inf"), None),
]
# name, qel benchmark, peer benchmark, counter, goal (at most): ratios of a counter, not of time
COUNTER_RATIOS = [
    ("png_save_fast_size_vs_default", f"BM_png_save_fast/{HD}", f"BM_png_save_default/{HD}", "file_bytes", 1.25),
]
# name, benchmark, counter, goal (at least; None: shown, no goal), scale
RATES = [
    ("tokenize_mb_s", "BM_tokenize_qel/20", "bytes_per_second", 80, 1e6),
    ("poll_events_per_s", "BM_poll_qel", "items_per_second", None, 1),
    ("mix_realtime_factor", "BM_mix_qel/real_time", "audio_s_per_s", 1000, 1),
    ("text_builtin_mglyphs_per_s", "BM_text_builtin_qel/16", "items_per_second", 80, 1e6),
    ("text_builtin_8px_mglyphs_per_s", "BM_text_builtin_qel/8", "items_per_second", None, 1e6),
]
# Comparisons on the shared test photos: shown, not goals.
PHOTOS = [
    ("coffee.png vs spng", "BM_png_load_qel/coffee.png", "BM_png_load_spng/coffee.png"),
    ("coffee.png vs stb", "BM_png_load_qel/coffee.png", "BM_png_load_stb/coffee.png"),
    ("chelsea.png vs spng", "BM_png_load_qel/chelsea.png", "BM_png_load_spng/chelsea.png"),
    ("chelsea.png vs stb", "BM_png_load_qel/chelsea.png", "BM_png_load_stb/chelsea.png"),
    ("retina.jpg vs turbo", "BM_jpeg_load_qel/retina.jpg", "BM_jpeg_load_turbo/retina.jpg"),
]
UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def load(paths):
    """Medians by run name, the coefficient of variation of each benchmark's repetitions,
    and the error message of every benchmark that reported one."""
    medians, cvs, errors = {}, {}, {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("error_occurred"):
                errors[b["run_name"]] = b.get("error_message", "error")
            elif b.get("aggregate_name") == "median":
                medians[b["run_name"]] = b
            elif b.get("aggregate_name") == "cv":
                cvs[b["run_name"]] = b["real_time"]
    return medians, cvs, errors


def ms(b):
    return b["real_time"] * UNIT_MS[b["time_unit"]]


def print_table(m, cvs):
    """Medians, with the spread of the repetitions (stddev / mean): ratios closer to their
    goal than a few times that spread are within the noise of the machine."""
    print(f"{'benchmark':<48} {'median':>12} {'cv':>7}")
    for name in sorted(m):
        cv = f"{100 * cvs[name]:6.1f}%" if name in cvs else ""
        print(f"{name:<48} {ms(m[name]):>9.3f} ms {cv}")
    print()


def print_scaling(m):
    """Cost per megapixel (per MB for the tokenizer) at each size, and its ratio to the
    cost at 1920x1080 (20 MB): 1.00 everywhere is linear growth."""
    families = {}
    for name in m:
        sized = re.fullmatch(r"(.+)/(\d+)/(\d+)", name)
        if sized:
            family, w, h = sized.group(1), int(sized.group(2)), int(sized.group(3))
            families.setdefault(family, {})[(w, h)] = ms(m[name]) / (w * h / 1e6)
        tokens = re.fullmatch(r"(BM_tokenize_\w+)/(\d+)", name)
        if tokens:
            families.setdefault(tokens.group(1), {})[int(tokens.group(2))] = ms(m[name]) / int(tokens.group(2))
    rows = {f: v for f, v in families.items() if len(v) > 1}
    if not rows:
        return
    print("scaling: ms per megapixel (tokenizer: per MB), in brackets against 1920x1080 (20 MB)")
    for family in sorted(rows):
        sizes = rows[family]
        base = sizes.get((1920, 1080), sizes.get(20))
        cells = []
        for size in sorted(sizes, key=lambda s: s[0] * s[1] if isinstance(s, tuple) else s):
            label = f"{size[0]}x{size[1]}" if isinstance(size, tuple) else f"{size}MB"
            rel = f" ({sizes[size] / base:.2f})" if base else ""
            cells.append(f"{label} {sizes[size]:.3f}{rel}")
        print(f"  {family:<24} " + "  ".join(cells))
    print()


def why_missing(names, m, errors):
    for n in names:
        if n in errors:
            return f"{n}: {errors[n]}"
    return "benchmarks did not run"


def main():
    m, cvs, errors = load(sys.argv[1:])
    print_table(m, cvs)
    print_scaling(m)
    shown = [(label, ms(m[a]) / ms(m[b])) for label, a, b in PHOTOS if a in m and b in m]
    if shown:
        print("test photos (not goals): " + ", ".join(f"{label} {value:.3f}" for label, value in shown))
        print()
    failed = False
    for name, pairs, goal in RATIOS:
        values = [ms(m[a]) / ms(m[b]) for a, b in pairs if a in m and b in m]
        if len(values) != len(pairs):
            print(f"skipped {name} ({why_missing([n for p in pairs for n in p], m, errors)})")
            continue
        value = max(values)
        print(f"ratio {name} {value:.3f}")
        failed |= value > goal
    def pacing_run(name):
        """A pacing loop's medians: its runs are named NAME/iterations:1/repeats:N."""
        return next((m[n] for n in sorted(m) if n == name or n.startswith(name + "/")), None)

    pacers = {label: pacing_run(name) for label, name in PACERS}
    busy = pacing_run(PACER_BUSY)
    if all(pacers.values()):
        print("frame pacing, 600 frames at 60 fps (medians over rounds):")
        print(f"  {'loop':<16} {'p99 late ms':>12} {'cpu vs busy-wait':>17} {'p99 vs busy-wait':>17} {'max late ms':>12} {'early':>6}")
        for label, c in pacers.items():
            print(f"  {label:<16} {c['p99_late_ms']:>12.4f} {PACING[1][1](c, busy):>17.4f} {PACING[2][1](c, busy):>17.2f}"
                  f" {c['max_late_ms']:>12.3f} {100 * c['early_share']:>5.1f}%")
        print()
        for name, value, goal in PACING:
            v = value(pacing_run("BM_pace_qel"), busy)
            print(f"ratio {name} {v:.4f}")
            failed |= goal is not None and v > goal
    else:
        print(f"skipped pacer_p99_late_ms ({why_missing([n for _, n in PACERS], m, errors)})")
    for name, a, b, counter, goal in COUNTER_RATIOS:
        if a not in m or b not in m or counter not in m[a] or counter not in m[b]:
            print(f"skipped {name} ({why_missing([a, b], m, errors)})")
            continue
        value = m[a][counter] / m[b][counter]
        print(f"ratio {name} {value:.3f}")
        failed |= value > goal
    for name, bench, counter, goal, scale in RATES:
        if bench not in m or counter not in m[bench]:
            print(f"skipped {name} ({why_missing([bench], m, errors)})")
            continue
        value = m[bench][counter] / scale
        print(f"rate {name} {value:.1f}")
        failed |= goal is not None and value < goal
    if failed:
        print("note: at least one goal was not reached")


if __name__ == "__main__":
    main()
