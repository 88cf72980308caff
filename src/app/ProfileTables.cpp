/*
 * Builds, on the first lookup, a fixed table of conversion profiles keyed by profile number. Each
 * profile is seven option lists, in the order its initializers use: video codec, frame size, video
 * bit rate, frame rate, audio codec, audio bit rate and sample rate; each list is a set of item
 * texts with one default. Shared item lists are reused across profiles, and related profiles are
 * copied from one another and then changed list by list. Four builder functions fill one map in
 * turn, and FindProfile keeps the result in a function-local static and hands out pointers into
 * it.
 */
#include "ProfileTables.h"

#include <map>

namespace vx {

namespace {

// Several items carry doubled or trailing blanks ("8000  Hz", "384  Kbps", "320 x 240 "). They are
// kept as they are: each list reads its items' values from these texts once (SettingValues.h) and
// copes with them, and a stored or scripted choice matches the list only when the texts are equal.

const QStringList S1 = {"Original Video Size", "128 x 96 (SQCIF)", "160 x 120 (QVGA)", "176 x 120",
                        "176 x 144 (QCIF)",    "192 x 144",        "208 x 176",        "220 x 176",
                        "240 x 180",           "320 x 200",        "320 x 240 (VGA)",  "352 x 240",
                        "352 x 288 (CIF)",     "480 x 272",        "480 x 360",        "480 x 480",
                        "480 x 576",           "624 x 352",        "640 x 352",        "640 x 480",
                        "704 x 576 (4CIF)",    "720 x 480",        "720 x 576"};
// Each item of S2 also appears in S1 with exactly the same text, so a size chosen from either list
// reads the same.
const QStringList S2 = {"128 x 96 (SQCIF)", "160 x 120 (QVGA)", "176 x 144 (QCIF)", "208 x 176",
                        "220 x 176",        "320 x 240 (VGA)",  "352 x 288 (CIF)"};
// Unlike S1 and S2, S3 starts with "Auto" and its sizes carry no suffix in brackets.
const QStringList S3 = {"Auto", "160 x 120", "320 x 240", "480 x 272", "720 x 480", "640 x 480"};

// B1, B2 and B3 share their first items; B2 leaves out 1600 and 2000 Kbps, and B3 stops at 2500
// Kbps.
const QStringList B1 = {"192 Kbps",  "200 Kbps",  "216 Kbps",  "384 Kbps",  "512 Kbps",  "640 Kbps",
                        "768 Kbps",  "1000 Kbps", "1200 Kbps", "1500 Kbps", "1600 Kbps", "2000 Kbps",
                        "2500 Kbps", "3000 Kbps", "4000 Kbps", "5000 Kbps", "6000 Kbps"};
const QStringList B2 = {"192 Kbps",  "200 Kbps",  "216 Kbps",  "384 Kbps",  "512 Kbps",
                        "640 Kbps",  "768 Kbps",  "1000 Kbps", "1200 Kbps", "1500 Kbps",
                        "2500 Kbps", "3000 Kbps", "4000 Kbps", "5000 Kbps", "6000 Kbps"};
const QStringList B3 = {"192 Kbps",  "200 Kbps",  "216 Kbps",  "384 Kbps",  "512 Kbps",
                        "640 Kbps",  "768 Kbps",  "1000 Kbps", "1200 Kbps", "1500 Kbps",
                        "1600 Kbps", "2000 Kbps", "2500 Kbps"};
const QStringList B4 = {"512 Kbps", "800 Kbps", "1200 Kbps", "1500 Kbps", "2500 Kbps"};

// F1 writes "15.0 fps" and "25.0 fps" with a decimal, unlike the "15 fps" and "25 fps" of other
// lists; only an equal text matches, so these count as different items.
const QStringList F1 = {"Auto", "14.985 fps", "15.0 fps", "23.975 fps", "25.0 fps", "29.97 fps", "30.0 fps"};
const QStringList F2 = {"29.97 fps [NTSC]", "25 fps [PAL]"};

const QStringList A1 = {"32 Kbps",  "40 Kbps",  "48 Kbps",  "64 Kbps",  "80 Kbps",  "96 Kbps", "112 Kbps",
                        "128 Kbps", "160 Kbps", "192 Kbps", "224 Kbps", "256 Kbps", "320 Kbps"};
// A2 is A1 with "Original" put first: 14 items. Profiles using it still default to "128 Kbps".
const QStringList A2 = QStringList{"Original"} + A1;
// A3 counts in bps rather than Kbps.
const QStringList A3 = {"4750 bps", "5150 bps", "5900 bps",  "6700 bps",
                        "7400 bps", "7950 bps", "10200 bps", "12200 bps"};

const QStringList R1 = {"8000 Hz",  "16000 Hz", "22050 Hz", "32000 Hz",
                        "44100 Hz", "48000 Hz", "54000 Hz", "96000 Hz"};
// R1Wide differs from R1 only in its first item, which has two blanks before "Hz"; a stored "8000
// Hz" matches R1Wide but not R1.
const QStringList R1Wide = {"8000  Hz", "16000 Hz", "22050 Hz", "32000 Hz",
                            "44100 Hz", "48000 Hz", "54000 Hz", "96000 Hz"};

// A list with a single item, which is also its default.
TProfileList One(const QString& AItem) {
    // One("mp3") gives the items {"mp3"} and the default "mp3"; a profile uses it where the choice
    // is fixed.
    return {{AItem}, AItem};
}

// Has no items; the audio-only profiles use it for their four video lists.
const TProfileList Empty{};

// The video formats of the first group: containers, disc targets, Flash.
void AddVideoFormatProfiles(std::map<int, TProfile>& AProfiles) {
    // Seven braced lists in profile order: codecs, sizes, bit rates, frame rates, then audio
    // codec, audio bit rate and sample rate.
    const TProfile mobile = {
        {{"MPEG4", "H263", "H264"}, "MPEG4"},
        {S2, "176 x 144 (QCIF)"},
        {{"48 Kbps", "64 Kbps", "96 Kbps", "128 Kbps", "256 Kbps", "512 Kbps"}, "128 Kbps"},
        {{"Auto", "11 fps", "14.985 fps", "15 fps"}, "Auto"},
        {{"amr_nb", "mpeg4aac"}, "amr_nb"},
        {A3, "7400 bps"},
        {{"8000  bps", "16000 bps"}, "8000  bps"},
    };
    // Map assignment copies the profile, so numbers 0 and 1 hold separate but equal profiles.
    AProfiles[0] = mobile; // 3GP
    AProfiles[1] = mobile; // 3G2

    AProfiles[38] = {// ASF
                     One("MSMPEG4"),
                     {S1, "Original Video Size"},
                     {{"1200 Kbps", "1500 Kbps", "2000 Kbps", "2500 Kbps", "3000 Kbps"}, "1200 Kbps"},
                     {F1, "Auto"},
                     One("mp3"),
                     {A1, "128 Kbps"},
                     {R1, "48000 Hz"}};

    // Shared by profiles 22 and 25, the two whose audio codec can be chosen.
    const TProfileList aviAudio = {{"pcm_s16le", "mp3", "mp2", "ac3"}, "pcm_s16le"};
    AProfiles[22] = {// AVI
                     {{"MPEG4", "H264"}, "MPEG4"},
                     {S1, "Original Video Size"},
                     {B2, "6000 Kbps"},
                     {F1, "Auto"},
                     aviAudio,
                     {A2, "128 Kbps"},
                     {R1, "48000 Hz"}};
    // Profiles 23 and 24 differ from 22 only in fixing the video codec and the audio codec to mp3.
    AProfiles[23] = {// AVI DivX
                     One("MPEG4"),      {S1, "Original Video Size"},
                     {B2, "6000 Kbps"}, {F1, "Auto"},
                     One("mp3"),        {A2, "128 Kbps"},
                     {R1, "48000 Hz"}};
    AProfiles[25] = {// AVI Uncompress
                     One("RAWVIDEO"),   {S1, "Original Video Size"},
                     {B2, "6000 Kbps"}, {F1, "Auto"},
                     aviAudio,          {A2, "128 Kbps"},
                     {R1, "48000 Hz"}};
    AProfiles[24] = {// AVI XviD
                     One("XVID"),       {S1, "Original Video Size"},
                     {B2, "6000 Kbps"}, {F1, "Auto"},
                     One("mp3"),        {A2, "128 Kbps"},
                     {R1, "48000 Hz"}};

    // The disc targets fix size and bit rates themselves; the lists only say so.
    AProfiles[47] = {One("MPEG2VIDEO"), One("Auto"), One("Auto"), {F2, "29.97 fps [NTSC]"},
                     One("ac3"),        One("Auto"), One("Auto")}; // DVD
    AProfiles[35] = {One("MPEG2VIDEO"), One("Auto"), One("Auto"), {F2, "29.97 fps [NTSC]"},
                     One("mp2"),        One("Auto"), One("Auto")}; // Super Video CD
    AProfiles[34] = {One("MPEG1VIDEO"), One("Auto"), One("Auto"), {F2, "29.97 fps [NTSC]"},
                     One("mp2"),        One("Auto"), One("Auto")}; // Video CD

    // Shared by profiles 33 and 32; its default frame rate is a fixed "15.0 fps" rather than
    // "Auto", and it has its own three sample rates.
    const TProfile flash = {One("FLV"),
                            {S1, "Original Video Size"},
                            {B1, "200 Kbps"},
                            {F1, "15.0 fps"},
                            One("mp3"),
                            {A1, "64 Kbps"},
                            {{"11025 Hz", "22050 Hz", "44100 Hz"}, "44100 Hz"}};
    AProfiles[33] = flash; // FLV
    AProfiles[32] = flash; // SWF

    // Profiles 26 and 27 default to 44100 Hz where the other container profiles default to 48000
    // Hz.
    AProfiles[26] = {// MOV
                     One("MPEG4"),      {S1, "Original Video Size"},
                     {B1, "6000 Kbps"}, {F1, "Auto"},
                     One("mpeg4aac"),   {A1, "128 Kbps"},
                     {R1, "44100 Hz"}};
    AProfiles[27] = {// MP4
                     {{"MPEG4", "H264", "XVid"}, "MPEG4"},
                     {S1, "Original Video Size"},
                     {B1, "6000 Kbps"},
                     {F1, "Auto"},
                     One("mpeg4aac"),
                     {A1, "128 Kbps"},
                     {R1, "44100 Hz"}};
    AProfiles[28] = {// MPEG-1
                     One("MPEG1VIDEO"), {S1, "Original Video Size"},
                     {B1, "1600 Kbps"}, {F1, "25.0 fps"},
                     One("mp2"),        {A1, "192 Kbps"},
                     {R1, "44100 Hz"}};
    AProfiles[29] = {// MPEG-2
                     One("MPEG2VIDEO"), {S1, "Original Video Size"}, {B1, "2000 Kbps"},
                     {F1, "25.0 fps"},  {{"mp2", "ac3"}, "mp2"},     {A1, "192 Kbps"},
                     {R1, "44100 Hz"}};
    // Profile 30 has its own bit rate list, whose first three items carry two blanks, and it uses
    // R1Wide for sample rates.
    AProfiles[30] = {// RM
                     {{"RV10", "RV20"}, "RV10"},
                     {S1, "Original Video Size"},
                     {{"384  Kbps", "400  Kbps", "600  Kbps", "1200 Kbps", "1800 Kbps", "2200 Kbps",
                       "2600 Kbps", "3000 Kbps"},
                      "1800 Kbps"},
                     {F1, "Auto"},
                     One("ac3"),
                     {A1, "128 Kbps"},
                     {R1Wide, "48000 Hz"}};
    AProfiles[31] = {// WMV
                     One("WMV2"),       {S1, "Original Video Size"},
                     {B1, "6000 Kbps"}, {F1, "Auto"},
                     One("wmav2"),      {A1, "128 Kbps"},
                     {R1, "48000 Hz"}};
}

void AddAudioFormatProfiles(std::map<int, TProfile>& AProfiles) {
    // Audio only: no video codec and no size make the task drop the video.
    auto audioOnly = [](const QString& ACodec, const QString& ABitrate, const QStringList& ARates,
                        const QString& ARate) {
        return TProfile{Empty, Empty, Empty, Empty, One(ACodec), {A1, ABitrate}, {ARates, ARate}};
    };
    // For example, profile 41 gets the single codec "mp3", A1 with default "192 Kbps" and R1 with
    // default "48000 Hz".
    AProfiles[37] = audioOnly("aac", "128 Kbps", R1, "48000 Hz");           // AAC
    AProfiles[39] = audioOnly("pcm_s16be", "128 Kbps", R1, "48000 Hz");     // AU
    AProfiles[40] = audioOnly("mpeg4aac", "128 Kbps", R1, "48000 Hz");      // M4A
    AProfiles[46] = audioOnly("mp2", "224 Kbps", R1, "48000 Hz");           // MP2
    AProfiles[41] = audioOnly("mp3", "192 Kbps", R1, "48000 Hz");           // MP3
    AProfiles[42] = audioOnly("vorbis", "160 Kbps", R1, "48000 Hz");        // OGG
    // Profiles 43, 44 and 45 take R1Wide, so their first sample rate carries two blanks; 44
    // defaults to 44100 Hz.
    AProfiles[43] = audioOnly("ac3", "128 Kbps", R1Wide, "48000 Hz");       // RA
    AProfiles[44] = audioOnly("pcm_s16le", "128 Kbps", R1Wide, "44100 Hz"); // WAV
    AProfiles[45] = audioOnly("wmav2", "128 Kbps", R1Wide, "48000 Hz");     // WMA
}

// The Apple devices of the device group.
void AddAppleProfiles(std::map<int, TProfile>& AProfiles) {
    // Profile 2 writes its codec items in lower case, unlike the copies below; items match only by
    // equal text.
    AProfiles[2] = {// iPad
                    {{"mpeg4", "h264"}, "mpeg4"},
                    {{"480 x 320", "640 x 480", "640 x 360", "720 x 404"}, "640 x 480"},
                    {B4, "2500 Kbps"},
                    {F1, "29.97 fps"},
                    One("mpeg4aac"),
                    {A1, "128 Kbps"},
                    {R1, "44100 Hz"}};
    // Profile 3 and the base that profiles 13 and 18 copy.
    const TProfile ipod = {{{"MPEG4", "H264"}, "MPEG4"},
                           {{"320 x 240", "640 x 480", "720 x 406"}, "320 x 240"},
                           {B4, "2500 Kbps"},
                           {F1, "29.97 fps"},
                           {{"mpeg4aac", "ac3"}, "mpeg4aac"},
                           {A1, "128 Kbps"},
                           {R1, "44100 Hz"}};
    AProfiles[3] = ipod; // iPod
    // Only the default size changes; profile 13 keeps the item list of profile 3.
    TProfile ipodTouch = ipod;
    ipodTouch.VideoSize.Default = "640 x 480";
    AProfiles[13] = ipodTouch; // iPod Touch
    TProfile iphone = ipod;
    // Profile 18 replaces both the size items and their default.
    iphone.VideoSize = {{"320 x 240", "480 x 320", "640 x 480", "720 x 480"}, "640 x 480"};
    AProfiles[18] = iphone; // iPhone
}

// The other players and phones of the device group.
void AddPlayerProfiles(std::map<int, TProfile>& AProfiles) {
    // One audio codec list shared by profiles 63 to 66.
    const TProfileList mp3mp2 = {{"mp3", "mp2"}, "mp3"};
    AProfiles[63] = {// Archos AV500/GMini402
                     One("MPEG4"), {S3, "480 x 272"}, {B3, "1200 Kbps"}, {F1, "Auto"},
                     mp3mp2,       {A1, "128 Kbps"},  {R1, "48000 Hz"}};
    AProfiles[64] = {// Archos AV700
                     One("MPEG4"),
                     {S3, "720 x 480"},
                     {{"1000 Kbps", "1200 Kbps", "1500 Kbps", "2000 Kbps", "2500 Kbps"}, "2000 Kbps"},
                     {F1, "Auto"},
                     mp3mp2,
                     {A1, "128 Kbps"},
                     {R1, "48000 Hz"}};
    // Profiles 65 and 66 are equal copies of this one.
    const TProfile zen = {One("MPEG4"), {S3, "640 x 480"}, {B3, "1200 Kbps"}, {F1, "Auto"},
                          mp3mp2,       {A1, "128 Kbps"},  {R1, "48000 Hz"}};
    AProfiles[65] = zen; // Creative Zen Vision
    AProfiles[66] = zen; // iRiver PMP100

    const TProfile blackBerry = {
        One("MPEG4"),
        {{"176 x 144", "240 x 180", "320 x 240"}, "320 x 240"},
        {{"80 Kbps", "120 Kbps", "200 Kbps", "256 Kbps", "300 Kbps", "512 Kbps"}, "300 Kbps"},
        {{"11 fps", "15 fps", "20 fps", "24 fps", "25 fps"}, "24 fps"},
        One("mpeg4aac"),
        {{"40 Kbps", "48 Kbps", "64 Kbps", "80 Kbps", "96 Kbps", "112 Kbps"}, "80 Kbps"},
        {R1, "44100 Hz"}};
    AProfiles[67] = blackBerry; // BlackBerry MPEG-4
    // Profile 68 copies 67 and then replaces its codec, size and audio codec lists; its bit rate,
    // frame rate, audio bit rate and sample rate stay those of 67.
    TProfile blackBerryAvi = blackBerry;
    blackBerryAvi.VideoCodec = One("H263");
    blackBerryAvi.VideoSize = One("176 x 144");
    blackBerryAvi.AudioCodec = {{"mp3", "pcm_s16le"}, "mp3"};
    AProfiles[68] = blackBerryAvi; // BlackBerry AVI
    // Profile 69 is built on its own; its sample rates use the two-blank "8000  Hz" text of
    // R1Wide.
    AProfiles[69] = {
        // BlackBerry 3GP
        {{"MPEG4", "H263"}, "MPEG4"},
        {{"176 x 144", "240 x 180", "320 x 240"}, "176 x 144"},
        {{"48 Kbps", "64 Kbps", "96 Kbps", "120 Kbps", "128 Kbps", "256 Kbps", "512 Kbps"}, "120 Kbps"},
        {{"Auto", "11 fps", "15 fps", "20 fps", "24 fps", "25 fps"}, "15 fps"},
        {{"amr_nb", "mpeg4aac"}, "amr_nb"},
        {A3, "4750 bps"},
        {{"8000  Hz", "16000 Hz"}, "8000  Hz"}};

    // Profile 53 fixes the video bit rate and the sample rate to single items.
    AProfiles[53] = {// PSP
                     {{"MPEG4", "H264", "XVID"}, "MPEG4"},
                     {{"160 x 112", "320 x 240", "368 x 208", "480 x 272"}, "368 x 208"},
                     One("768 Kbps"),
                     {{"14.985 fps", "29.97 fps"}, "29.97 fps"},
                     One("mpeg4aac"),
                     {{"32 Kbps", "48 Kbps", "64 Kbps", "96 Kbps", "128 Kbps", "160 Kbps"}, "128 Kbps"},
                     One("24000 Hz")};
    AProfiles[58] = {// PS3
                     One("H264"),
                     {{"640 x 480", "720 x 480", "720 x 576"}, "720 x 480"},
                     {{"1200 Kbps", "1500 Kbps", "2000 Kbps", "2500 Kbps", "3000 Kbps"}, "2500 Kbps"},
                     One("29.97 fps"),
                     One("mpeg4aac"),
                     {A1, "128 Kbps"},
                     {R1Wide, "44100 Hz"}};

    // The default carries the same trailing blank as its item, so the two texts are equal;
    // profiles 49 and 50 share this list.
    const TProfileList zuneSizes = {{"320 x 240 ", "640 x 480"}, "320 x 240 "};
    const QStringList zuneBitrates = {"256 Kbps",  "512 Kbps",  "768 Kbps",
                                      "1200 Kbps", "1500 Kbps", "2000 Kbps"};
    AProfiles[49] = {// Zune Mpeg4
                     {{"MPEG4", "H264"}, "MPEG4"},
                     zuneSizes,
                     {zuneBitrates, "1500 Kbps"},
                     One("29.97 fps"),
                     One("mpeg4aac"),
                     {A1, "128 Kbps"},
                     {R1Wide, "44100 Hz"}};
    AProfiles[50] = {// Zune WMV
                     One("WMV2"),  zuneSizes,        {zuneBitrates, "1200 Kbps"}, {F1, "Auto"},
                     One("wmav2"), {A1, "128 Kbps"}, {R1Wide, "48000 Hz"}};
}

// The builders use disjoint numbers, so their order does not change the result; a number set twice
// would keep the later profile.
std::map<int, TProfile> BuildProfiles() {
    std::map<int, TProfile> p;
    AddVideoFormatProfiles(p);
    AddAudioFormatProfiles(p);
    AddAppleProfiles(p);
    AddPlayerProfiles(p);
    return p;
}

} // namespace

const TProfile* FindProfile(int ANumber) {
    // Built once on the first call; C++ makes this initialization thread-safe, and later calls
    // reuse the same map.
    static const std::map<int, TProfile> profiles = BuildProfiles();
    const auto it = profiles.find(ANumber);
    // A number with no entry, such as 4, gives nullptr; other pointers stay valid for the whole
    // program, since the map is never changed after it is built.
    return it == profiles.end() ? nullptr : &it->second;
}

} // namespace vx
