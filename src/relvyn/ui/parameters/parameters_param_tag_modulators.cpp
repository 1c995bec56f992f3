// The modulators' tag rows: the oscillator's custom waveform, the envelope's preview with its playhead and
// time ruler, the MIDI node's notice and its MIDI learn buttons.
#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "qui/button.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/value_curve/main.h"
#include "qui/widgets.h"
#include "relvyn/ui/parameters/parameters_param_tag.h"
#include "relvyn/ui/parameters/parameters_param_tag_internal.h"

namespace relvyn {

namespace {

using qui::Color_Id;
using qui::Rect;
using qui::Size_Id;
using qui::Unit;
using qui::Widget_Opt;
using qui::Widget_Opts;
using qui::Widget_Result;
namespace vc = qui::value_curve;

// The longest duration the preview takes (far beyond any envelope), so that sums stay finite.
constexpr f64 max_duration = 1e12;

// Clamps a stored time to the range 0 to max_duration. NaN, a negative number and either infinity
// become 0, so an infinite time counts as no time at all and not as the longest one.
f64 duration(f64 seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return 0;
    return std::min(seconds, max_duration);
}

f64 preview_total(const graph::Adsr_Fields* e) {
    return std::max(3.0, duration(e->attack) + duration(e->decay) + 0.5 + duration(e->release));
}

const Widget_Opts button_opts{Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor};

}  // namespace

// ---- Envelope ----------------------------------------------------------------------------------------------

void envelope_preview(const graph::Adsr_Fields* envelope, Envelope_Preview* out) {
    // Works on a copy, so the stage function reads cleaned durations while the caller's envelope
    // stays as it was.
    graph::Adsr_Fields e = *envelope;
    e.attack = duration(e.attack);
    e.decay = duration(e.decay);
    e.release = duration(e.release);
    out->total = preview_total(envelope);
    const f64 dt = out->total / f64(envelope_preview_steps);
    graph::Node_Adsr_State state = graph::Node_Adsr_State::Attack;
    // Time within the current stage, not since the start: each step hands back the state and
    // elapsed time that the next one begins from.
    f64 time = 0;
    f64 hold = 0.5;
    for (usize k = 0; k < envelope_preview_steps; ++k) {
        const graph::Adsr_Step step = graph::adsr_stage_value(&e, state, time, e.sustain, dt);
        // Stretches the level from 0..1 to the graph's -1..1: 0 becomes -1, 0.5 becomes 0 and 1
        // stays 1.
        out->samples[k] = 2 * step.value - 1;
        state = step.state;
        time = step.elapsed;
        // No key is held in a preview, so the loop times the sustain itself: half a second is
        // counted down by dt, then the release is forced.
        if (state == graph::Node_Adsr_State::Sustain) {
            hold -= dt;
            if (hold < 0) state = graph::Node_Adsr_State::Release;
        }
    }
}

// Seconds from the start of the preview to the envelope's present position, or -1 when it is idle.
// The stored elapsed time counts within a stage, so the lengths of the stages already passed are
// added; the comparisons need the states declared in the order Attack, Decay, Sustain, Release.
// With attack 1 and decay 2, a release 0.3 in gives 0.3 + 1 + 2 + 0.5 = 3.8.
f64 envelope_playhead_time(const graph::Adsr_Fields* e) {
    if (e->state == graph::Node_Adsr_State::None) return -1;
    f64 t = duration(e->elapsed);
    if (e->state > graph::Node_Adsr_State::Attack) t += duration(e->attack);
    if (e->state > graph::Node_Adsr_State::Decay) t += duration(e->decay);
    if (e->state > graph::Node_Adsr_State::Sustain) t += 0.5;
    return t;
}

i32 envelope_time_offset(i32 graph_width, f64 total, f64 time) {
    if (graph_width <= 0 || !(total > 0)) return 0;
    const f64 x = std::trunc(f64(graph_width) / total * time);
    if (!(x >= 0)) return 0;  // NaN or negative
    return i32(std::min(x, f64(graph_width - 1)));
}

// Whole seconds to caption, from 0 on. 300 pixels for 3 seconds with a spacing of 20 give 0, 1, 2,
// 3. For 60 seconds a second is 5 pixels wide, so the step becomes 4 and the list runs 0, 4, 8 up
// to 60.
std::vector<i64> envelope_ruler_seconds(i32 graph_width, f64 total, i32 min_spacing) {
    std::vector<i64> seconds;
    if (graph_width <= 0 || !(total > 0) || !std::isfinite(total)) return seconds;
    const f64 per_second = f64(graph_width) / total;
    // Whole seconds between two captions: 1, or more when a second is narrower than the spacing.
    const f64 step = std::max(1.0, std::ceil(f64(std::max(min_spacing, 1)) / per_second));
    // The step covers at least the spacing in pixels, so the width bounds the length of the list
    // even for a huge total. The comparison includes the right edge, which keeps the mark at the
    // total itself.
    for (f64 s = 0; std::trunc(per_second * s) <= f64(graph_width); s += step) seconds.push_back(i64(s));
    return seconds;
}

void envelope_preview_row(qui::Context& ctx, const graph::Adsr_Fields* envelope, core::Allocator allocator) {
    (void)allocator;
    vc::value_curve_label(ctx, "Envelope preview");
    Envelope_Preview preview;
    envelope_preview(envelope, &preview);
    qui::layout_row(ctx, {}, {Unit(64)}, false);
    qui::line_graph_1d(ctx, preview.samples);
    // Read before anything else is laid out, as the playhead, ticks and captions are all placed
    // from the graph's rectangle.
    const Rect graph = ctx.last_rect;

    const f64 playhead = envelope_playhead_time(envelope);
    if (playhead >= 0) {
        const i32 x = graph.x + envelope_time_offset(graph.w, preview.total, playhead);
        // The bar may start on the last column and be wider than one pixel; the clip cuts what
        // would stick out of the graph.
        qui::push_clip_rect(ctx, graph, true);
        qui::draw_rect(ctx, {x, graph.y, ctx.style.size(Size_Id::Divider), graph.h}, ctx.style.color(Color_Id::Accent));
        qui::pop_clip_rect(ctx);
    }

    // The captions are drawn at absolute positions and take no layout space, so an empty row is
    // used up to leave room below the graph.
    qui::layout_row(ctx, {}, {Unit(10)}, true);
    qui::layout_next(ctx);
    const qui::Color dimmer = ctx.style.color(Color_Id::Dimmer);
    const i32 tick_w = qui::resolve_unit(ctx, Unit(1)), tick_h = qui::resolve_unit(ctx, Unit(6));
    const i32 caption_h = qui::resolve_unit(ctx, Unit(20)), spacing = qui::resolve_unit(ctx, Unit(20));
    for (i64 s : envelope_ruler_seconds(graph.w, preview.total, spacing)) {
        // Same scale as envelope_time_offset but without its clamp: a mark at the total lands just
        // past the last column, where the tick is clipped and the caption still shows.
        const i32 x = graph.x + i32(std::trunc(f64(graph.w) / preview.total * f64(s)));
        qui::push_clip_rect(ctx, graph, true);
        qui::draw_rect(ctx, {x, graph.y + graph.h - tick_h, tick_w, tick_h}, dimmer);
        qui::pop_clip_rect(ctx);
        // The box reaches 500 pixels to either side of the tick, so centring the text centres it
        // on the tick whatever its length.
        qui::draw_label(ctx, {x - 500, graph.y + graph.h, 1000, caption_h}, fmt::format("{} s", s), dimmer,
                        qui::Font_Id::Font_Small, Widget_Opt::Text_Align_Center);
    }
    qui::layout_row(ctx, {Unit(0)}, {Size_Id::Height}, true);
}

// ---- Oscillator ----------------------------------------------------------------------------------------

void custom_waveform_row(qui::Context& ctx, graph::Oscillator_Fields* oscillator) {
    vc::value_curve_label(ctx, "Custom waveform");
    // The cell is taken for its position and width; a rectangle four times as tall is then queued
    // for the curve editor.
    const Rect cell = qui::layout_next(ctx, false);
    qui::layout_queue_rect(ctx, {cell.x, cell.y, cell.w, cell.h * 4});
    qui::push_id(ctx, "#custom_waveform");
    vc::value_curve(ctx, &oscillator->custom_waveform_positions, &oscillator->custom_waveform_values);
}

// ---- MIDI ---------------------------------------------------------------------------------------------------

f64 midi_indicator_pulse(f64 time) { return (std::sin(10 * time) + 1) / 2 * 0.5 + 0.1; }

bool midi_learn_indicator(qui::Context& ctx, core::Allocator) {
    const bool clicked = qui::button(ctx, "Waiting For MIDI...", {}, button_opts).has(Widget_Result::Submit);
    const Rect r = ctx.last_rect;
    // The pulse swings between 0.1 and 0.6. From an alpha of 255 the fill goes from 5 to 30 and
    // the outline from 25 to 153, so the caption stays readable under the overlay.
    const f64 a = midi_indicator_pulse(ctx.current_time);
    qui::Color fill = ctx.style.color(Color_Id::Attention);
    qui::Color outline = fill;
    fill.a = u8(f64(fill.a) * 0.2 * a);
    outline.a = u8(f64(outline.a) * a);
    qui::draw_widget_rect(ctx, r, fill);
    qui::draw_box(ctx, r, outline);
    return clicked;
}

void midi_rows(qui::Context& ctx, qui::graph::parameters::Parameter_Panel_Context* pctx, graph::Midi_Fields* midi,
               std::string_view tag, core::Allocator allocator) {
    if (tag == "#no_midi_warning") {
        // Without a panel context the notice is shown, just as when MIDI support is off.
        if (pctx && pctx->enable_midi_support) return;
        vc::value_curve_label(ctx, "");
        qui::layout_row(ctx, {Unit(250), Unit(110)}, {}, false);
        // The notice is wider than its cell after the icon: it goes on below rather than being cut.
        qui::notice_label(ctx, 0, " MIDI needs to be enabled in preferences", "attention_color",
                          ctx.style.color(Color_Id::Text));
        qui::Color clear = ctx.style.color(Color_Id::Widget);
        // A zero alpha hides the button's background, leaving the outline drawn below as its
        // frame.
        clear.a = 0;
        qui::push_color(ctx, Color_Id::Widget, clear);
        const bool clicked = qui::button(ctx, "Open Preferences", {}, button_opts).has(Widget_Result::Submit);
        qui::draw_box(ctx, ctx.last_rect, ctx.style.color(Color_Id::Dimmer));
        qui::pop_color(ctx);
        if (clicked) qui::perform_shortcut(ctx, "open-preferences");
        return;
    }
    if (tag != "#midi_learn_buttons") return;
    vc::value_curve_label(ctx, "MIDI learn");
    // pending_midi_learn_idx holds one waiting control, counted from 0, or -1 for none. Pressing
    // "MIDI Learn 2" stores 1: the second row turns into the indicator and a row that was waiting
    // becomes a button again. Clicking the indicator cancels.
    if (midi->node_width == graph::Midi_Control_Width::Triple_Channel) {
        for (i64 j = 1; j <= 3; ++j) {
            qui::layout_row(ctx, {Unit(118)}, {}, false);
            if (midi->pending_midi_learn_idx != j - 1) {
                if (qui::button(ctx, fmt::format("MIDI Learn {}", j), {}, button_opts).has(Widget_Result::Submit))
                    midi->pending_midi_learn_idx = j - 1;
            } else if (midi_learn_indicator(ctx, allocator)) {
                midi->pending_midi_learn_idx = -1;
            }
        }
        return;
    }
    qui::layout_row(ctx, {Unit(118)}, {}, false);
    // With a single button only the sign counts: an index of 0 or more shows the indicator.
    if (midi->pending_midi_learn_idx < 0) {
        if (qui::button(ctx, "MIDI Learn", {}, button_opts).has(Widget_Result::Submit)) midi->pending_midi_learn_idx = 1;
    } else if (midi_learn_indicator(ctx, allocator)) {
        midi->pending_midi_learn_idx = -1;
    }
}

}  // namespace relvyn
