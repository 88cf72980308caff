/*
 * Runs a video filter text as a list of stages: library runs, each a graph of its own from a
 * "buffer" source to a "buffersink", and engine filters between them. Build splits the text with
 * ParseFilterText and ChainPieces, gathers neighbouring library filters into the text of one run,
 * and gives each engine filter a stage of its own. It then sets up every stage in order, each
 * taking the geometry the stage before it puts out. Send clones a picture and Run pushes it from
 * stage 0 to the end, draining each run into the next stage; the pictures that come out wait in
 * FReady for Receive.
 */
#include "media/filters/VideoFilterChain.h"

#include <cstdio>

#include "media/FFUtils.h"
#include "media/filters/FilterGraphParts.h"

namespace vx {

// One stage of the chain. Native set means an engine filter; otherwise it is a library run of Text
// made by BuildRun. In and Out are the geometry the stage was last made for and what it gives, and
// Run compares each picture against In.
struct TVideoFilterChain::TStage {
    // A native filter, or else a library run of Text.
    std::unique_ptr<TNativeFilter> Native;
    std::string Text;
    // Set by Build to the formats the following engine filter accepts, or to the requested output
    // format for the last stage.
    std::vector<AVPixelFormat> SinkFormats; // empty: any
    TFilterGraphPtr Graph;
    AVFilterContext* Src = nullptr;  // owned by Graph
    AVFilterContext* Sink = nullptr; // owned by Graph
    TVideoGeometry In, Out;
};

namespace {

// Strips spaces, tabs and line ends at both ends: "  a=b \n" gives "a=b", and an all-blank text
// gives an empty string.
std::string Trim(const std::string& AText) {
    const size_t first = AText.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return AText.substr(first, AText.find_last_not_of(" \t\r\n") - first + 1);
}

// Only size and pixel format count, so a change of aspect ratio or time base alone never makes a
// stage again.
bool SameShape(const TVideoGeometry& AGeometry, const AVFrame* APicture) {
    return AGeometry.Width == APicture->width && AGeometry.Height == APicture->height &&
           AGeometry.PixFmt == APicture->format;
}

// Keeps ABefore's time base, and also its aspect ratio when the picture's numerator is 0.
TVideoGeometry ShapeOf(const AVFrame* APicture, const TVideoGeometry& ABefore) {
    TVideoGeometry shape = ABefore;
    shape.Width = APicture->width;
    shape.Height = APicture->height;
    shape.PixFmt = APicture->format;
    if (APicture->sample_aspect_ratio.num != 0)
        shape.Sar = APicture->sample_aspect_ratio;
    return shape;
}

// One filter of a filter text: the link labels before and after it, and its own text
// (name, instance name, arguments) between them.
struct TFilterPiece {
    std::vector<std::string> InLabels, OutLabels;
    std::string Text;
};

// The name a filter's text asks for, without its arguments and instance name ("@...").
std::string FilterName(const std::string& AText) {
    // Cuts at the first "=" or "@", so "scale@a=640:480" and "scale=640:480" both give "scale"; a
    // text with neither is its own name.
    return Trim(AText.substr(0, AText.find_first_of("=@")));
}

// The chains of a filter text (split at ";") and their filters (split at ","), read as the
// library reads them: quotes and backslashes protect what follows, labels are "[name]"
// before and after a filter's text.
std::vector<std::vector<TFilterPiece>> ParseFilterText(const std::string& AText) {
    // Starts with one empty chain so the text before the first ";" has a place; each ";" opens a
    // further one.
    std::vector<std::vector<TFilterPiece>> chains(1);
    TFilterPiece piece;
    bool quoted = false;
    bool afterText = false; // labels now follow the filter's text
    // Closes the current piece even when it is empty, so ",," or a trailing "," adds a piece with
    // empty text.
    auto endPiece = [&] {
        piece.Text = Trim(piece.Text);
        chains.back().push_back(std::move(piece));
        piece = {};
        afterText = false;
    };
    for (size_t i = 0; i < AText.size(); ++i) {
        const char c = AText[i];
        if (!quoted && c == '[') {
            // A label runs to the next "]"; with none, the rest of the text is the label and
            // parsing stops there.
            const size_t close = AText.find(']', i);
            const std::string label =
                AText.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
            // A label is an output once the piece has text or an output label already: in
            // "[a]scale[b][c]", a is an input and b and c are outputs.
            if (afterText || !Trim(piece.Text).empty()) {
                afterText = true;
                piece.OutLabels.push_back(label);
            } else {
                piece.InLabels.push_back(label);
            }
            if (close == std::string::npos)
                break;
            i = close;
            continue;
        }
        // Separators split only outside quotes; the separator itself is not kept in any piece.
        if (!quoted && (c == ',' || c == ';')) {
            endPiece();
            if (c == ';')
                chains.emplace_back();
            continue;
        }
        // A backslash keeps itself and the next character, so an escaped quote, comma or bracket
        // neither toggles quoting nor splits; a backslash at the very end is kept as plain text.
        if (c == '\\' && i + 1 < AText.size()) {
            piece.Text += c;
            piece.Text += AText[++i];
            continue;
        }
        // The quote stays in the text, since the library reads the piece again when the run is
        // parsed.
        if (c == '\'')
            quoted = !quoted;
        piece.Text += c;
    }
    // The last piece has no separator after it; an empty text still gives one chain holding one
    // empty piece.
    endPiece();
    return chains;
}

// The filters of AText as one chain for the native stages. A text that names none of the
// engine's filters stays whole (AWhole), for the library alone: labels and several chains
// are its business there. Otherwise its filters must form a single chain with labels at
// most at its ends ("[in]" before the first, "[out]" after the last); false, with AError
// naming the engine's filter, when they do not.
bool ChainPieces(const std::string& AText, std::vector<std::string>& APieces, bool& AWhole,
                 std::string& AError) {
    const std::vector<std::vector<TFilterPiece>> chains = ParseFilterText(AText);
    std::string native;
    // Finds the first engine filter named anywhere in the text; it decides whether the text stays
    // whole and is named in the error.
    for (const auto& chain : chains)
        for (const TFilterPiece& piece : chain)
            if (native.empty() && FindNativeFilter(FilterName(piece.Text)))
                native = FilterName(piece.Text);
    AWhole = native.empty();
    if (AWhole) {
        APieces = {AText};
        return true;
    }
    // More than one chain fails at once; only the first chain's labels are then checked.
    bool plain = chains.size() == 1;
    const std::vector<TFilterPiece>& chain = chains.front();
    for (size_t i = 0; plain && i < chain.size(); ++i) {
        const TFilterPiece& piece = chain[i];
        const bool first = i == 0, last = i + 1 == chain.size();
        // "[in]scale,rotate[out]" passes; "scale[x],rotate" or "[in][aux]scale" fails, since a
        // label sits inside the chain or the first filter has two.
        plain = (piece.InLabels.empty() || (first && piece.InLabels == std::vector<std::string>{"in"})) &&
                (piece.OutLabels.empty() || (last && piece.OutLabels == std::vector<std::string>{"out"}));
    }
    if (!plain) {
        AError = "The engine's filter \"" + native +
                 "\" works only in a single chain of filters (\"a,b,c\", labelled at most \"[in]\" at its "
                 "start and \"[out]\" at its end): \"" +
                 AText + "\" cannot use it";
        return false;
    }
    // Only the texts are handed back, so the "[in]" and "[out]" labels are dropped here.
    APieces.clear();
    for (const TFilterPiece& piece : chain)
        APieces.push_back(piece.Text);
    return true;
}

} // namespace

TVideoFilterChain::TVideoFilterChain() = default;
TVideoFilterChain::~TVideoFilterChain() = default;

// Stage 0 is always a library run holding APrefix; an empty prefix still gives it a run, linking
// source to sink directly.
int TVideoFilterChain::Build(void* ASender, const TVideoGeometry& AInput, const std::string& APrefix,
                             const std::string& AText, int AOutPixFmt, unsigned ASwsFlags,
                             std::string& AError) {
    FSender = ASender;
    FSwsFlags = ASwsFlags;
    FStages.clear();
    FReady.clear();
    FStages.emplace_back();
    FStages.back().Text = APrefix;
    std::vector<std::string> pieces;
    bool whole = true;
    // On failure FStages is left empty, so a later Send returns AVERROR(EINVAL).
    if (!ChainPieces(AText, pieces, whole, AError)) {
        FStages.clear();
        return AVERROR(EINVAL);
    }
    // A graph of the library's own has its labels and chains to itself: the filters in
    // front of it cannot be written into it, so they run before it in a run of their own.
    if (whole && !APrefix.empty() && AText.find_first_of("[;") != std::string::npos)
        FStages.emplace_back();
    for (const std::string& piece : pieces) {
        const size_t equals = piece.find('=');
        // In whole mode no piece is treated as an engine filter, even if one is named.
        const TNativeFilterFactory factory =
            whole ? TNativeFilterFactory() : FindNativeFilter(FilterName(piece));
        // Library filters are appended with "," to the run at the back, so filters between two
        // engine filters share one graph.
        if (!factory) {
            std::string& text = FStages.back().Text;
            if (!piece.empty())
                text += (text.empty() ? "" : ",") + piece;
            continue;
        }
        // The arguments are what follows the first "=": "rotate=30" gives "30", "rotate" gives an
        // empty string for the factory to default.
        const std::string args = equals == std::string::npos ? std::string() : piece.substr(equals + 1);
        TStage stage;
        stage.Native = factory(ASender, args);
        if (!stage.Native) {
            AError = "Cannot set up the filter \"" + piece + "\"";
            FStages.clear();
            return -1;
        }
        // The run in front of an engine filter must hand it a format it takes; an empty list lets
        // the sink give any.
        FStages.back().SinkFormats = stage.Native->PixelFormats();
        FStages.push_back(std::move(stage));
        FStages.emplace_back(); // the library run after it
    }
    // The back stage is always a library run here, so the library converts to the requested output
    // format.
    if (AOutPixFmt >= 0)
        FStages.back().SinkFormats = {static_cast<AVPixelFormat>(AOutPixFmt)};

    // Each stage's output geometry becomes the next stage's input; a failing run clears every
    // stage.
    TVideoGeometry geometry = AInput;
    for (TStage& stage : FStages) {
        if (stage.Native) {
            stage.In = geometry;
            stage.Out = stage.Native->Configure(geometry);
        } else if (const int ret = BuildRun(stage, geometry, AError); ret < 0) {
            FStages.clear();
            return ret;
        }
        geometry = stage.Out;
    }
    return 0;
}

// Reads the last stage, so it needs a successful Build.
const TVideoGeometry& TVideoFilterChain::Output() const {
    return FStages.back().Out;
}

int TVideoFilterChain::BuildRun(TStage& AStage, const TVideoGeometry& AInput, std::string& AError) {
    // Cleared first so a failure leaves the stage without a graph, and Run tries to make it again
    // on the next picture.
    AStage.Graph.reset();
    AStage.Src = AStage.Sink = nullptr;
    TFilterGraphPtr graph(ff::avfilter_graph_alloc());
    if (!graph)
        return AVERROR(ENOMEM);
    // "flags=0x" plus at most eight hex digits fits the 32 bytes.
    char swsOpts[32];
    std::snprintf(swsOpts, sizeof(swsOpts), "flags=0x%X", FSwsFlags);
    graph->scale_sws_opts = ff::av_strdup(swsOpts);

    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    int ret = CreateFilter(
        &src, graph.get(), "buffer", "src",
        BufferArgs(AInput.Width, AInput.Height, AInput.PixFmt, AInput.TimeBase, AInput.Sar).c_str());
    if (ret < 0) {
        AError = "Cannot create the video source: " + ErrorMessage(ret);
        return ret;
    }
    ret = CreateSink(&sink, graph.get(),
                     std::vector<int>(AStage.SinkFormats.begin(), AStage.SinkFormats.end()));
    if (ret < 0) {
        AError = "Cannot create the video sink: " + ErrorMessage(ret);
        return ret;
    }
    // The open output named "in" is the source and the open input named "out" is the sink,
    // matching the "[in]" and "[out]" labels a text may carry.
    if (!AStage.Text.empty()) {
        AVFilterInOut* outputs = ff::avfilter_inout_alloc();
        AVFilterInOut* inputs = ff::avfilter_inout_alloc();
        if (outputs && inputs) {
            outputs->name = ff::av_strdup("in");
            outputs->filter_ctx = src;
            inputs->name = ff::av_strdup("out");
            inputs->filter_ctx = sink;
            ret = ff::avfilter_graph_parse_ptr(graph.get(), AStage.Text.c_str(), &inputs, &outputs, nullptr);
        } else {
            ret = AVERROR(ENOMEM);
        }
        // Both lists are freed whatever the parse did with them.
        ff::avfilter_inout_free(&inputs);
        ff::avfilter_inout_free(&outputs);
        if (ret < 0) {
            AError = "Invalid filter text \"" + AStage.Text + "\": " + ErrorMessage(ret);
            return ret;
        }
    } else if ((ret = ff::avfilter_link(src, 0, sink, 0)) < 0) {
        AError = ErrorMessage(ret);
        return ret;
    }
    // Configuration negotiates formats, inserting scalers that use scale_sws_opts set above.
    ret = ff::avfilter_graph_config(graph.get(), nullptr);
    if (ret < 0) {
        AError = ErrorMessage(ret);
        return ret;
    }
    // The stage takes the graph only once it is configured; on any earlier return the local graph
    // is freed.
    AStage.Graph = std::move(graph);
    AStage.Src = src;
    AStage.Sink = sink;
    AStage.In = AInput;
    // Out is read back from the sink, so it reflects what negotiation settled on, including the
    // format choice among SinkFormats.
    AStage.Out.Width = ff::av_buffersink_get_w(sink);
    AStage.Out.Height = ff::av_buffersink_get_h(sink);
    AStage.Out.PixFmt = ff::av_buffersink_get_format(sink);
    AStage.Out.Sar = ff::av_buffersink_get_sample_aspect_ratio(sink);
    AStage.Out.TimeBase = ff::av_buffersink_get_time_base(sink);
    return 0;
}

int TVideoFilterChain::Send(const AVFrame* APicture, std::string& AError) {
    if (FStages.empty())
        return AVERROR(EINVAL);
    std::vector<TFramePtr> out;
    int ret = 0;
    if (APicture) {
        // A clone, so the caller keeps its picture while the stages take and change this one.
        TFramePtr picture(ff::av_frame_clone(APicture));
        if (!picture)
            return AVERROR(ENOMEM);
        ret = Run(0, std::move(picture), out, AError);
    } else {
        ret = Flush(0, out, AError);
    }
    // Pictures produced before an error are still queued for Receive.
    for (TFramePtr& picture : out)
        FReady.push_back(std::move(picture));
    return ret;
}

int TVideoFilterChain::Receive(TFramePtr& APicture) {
    if (FReady.empty())
        return AVERROR(EAGAIN);
    APicture = std::move(FReady.front());
    FReady.pop_front();
    return 0;
}

// Recursive: each picture goes through one stage and then on to the next; past the last stage it
// is collected in AOut.
int TVideoFilterChain::Run(size_t AIndex, TFramePtr APicture, std::vector<TFramePtr>& AOut,
                           std::string& AError) {
    if (AIndex == FStages.size()) {
        AOut.push_back(std::move(APicture));
        return 0;
    }
    TStage& stage = FStages[AIndex];
    if (stage.Native) {
        // An engine filter is set up again whenever size or format differ from what it last saw.
        if (!SameShape(stage.In, APicture.get())) {
            stage.In = ShapeOf(APicture.get(), stage.In);
            stage.Out = stage.Native->Configure(stage.In);
        }
        if (const int ret = stage.Native->Filter(APicture); ret < 0) {
            AError = ErrorMessage(ret);
            return ret;
        }
        return Run(AIndex + 1, std::move(APicture), AOut, AError);
    }
    // A library run sees a new shape: it gets end of stream and is drained so its held pictures go
    // on first, then it is made anew from the picture's shape.
    if (!SameShape(stage.In, APicture.get())) {
        // What the run holds still belongs to the pictures before.
        if (stage.Graph && ff::av_buffersrc_add_frame_flags(stage.Src, nullptr, 0) >= 0) {
            if (const int ret = Drain(AIndex, AOut, AError); ret < 0)
                return ret;
        }
        if (const int ret = BuildRun(stage, ShapeOf(APicture.get(), stage.In), AError); ret < 0)
            return ret;
    }
    // Each picture is drained at once, so pictures leave a run as soon as it yields them.
    if (const int ret = ff::av_buffersrc_add_frame_flags(stage.Src, APicture.get(), 0); ret < 0) {
        AError = ErrorMessage(ret);
        return ret;
    }
    return Drain(AIndex, AOut, AError);
}

int TVideoFilterChain::Drain(size_t AIndex, std::vector<TFramePtr>& AOut, std::string& AError) {
    for (;;) {
        TFramePtr next(ff::av_frame_alloc());
        if (!next)
            return AVERROR(ENOMEM);
        // EAGAIN means the run wants more input and EOF that it was flushed; both end the drain
        // without error.
        const int got = ff::av_buffersink_get_frame(FStages[AIndex].Sink, next.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return 0;
        if (got < 0) {
            AError = ErrorMessage(got);
            return got;
        }
        if (const int ret = Run(AIndex + 1, std::move(next), AOut, AError); ret < 0)
            return ret;
    }
}

// Runs are flushed in order, so pictures drained from an earlier run pass through later ones
// before those get their end of stream; engine stages have nothing held and are passed over.
int TVideoFilterChain::Flush(size_t AIndex, std::vector<TFramePtr>& AOut, std::string& AError) {
    if (AIndex == FStages.size())
        return 0;
    TStage& stage = FStages[AIndex];
    if (!stage.Native && stage.Graph && ff::av_buffersrc_add_frame_flags(stage.Src, nullptr, 0) >= 0) {
        if (const int ret = Drain(AIndex, AOut, AError); ret < 0)
            return ret;
    }
    return Flush(AIndex + 1, AOut, AError);
}

} // namespace vx
