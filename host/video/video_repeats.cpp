#include "host/video/video_repeats.h"

#include <cstring>

namespace koopwind {
namespace {

// A NAL unit's payload without its emulation prevention bytes (00 00 03), and back.
std::vector<std::uint8_t> unescaped(const std::uint8_t* p, std::size_t n)
{
    std::vector<std::uint8_t> out;
    out.reserve(n);
    int zeros = 0;
    for (std::size_t i = 0; i < n; i++) {
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

void escape_into(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& rbsp)
{
    int zeros = 0;
    for (std::uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
}

struct bit_reader {
    const std::vector<std::uint8_t>& data;
    std::size_t at = 0;  // in bits
    bool overrun = false;

    unsigned bit()
    {
        if (at / 8 >= data.size()) {
            overrun = true;
            return 0;
        }
        const unsigned b = data[at / 8] >> (7 - at % 8) & 1;
        at++;
        return b;
    }
    unsigned bits(int n)
    {
        unsigned v = 0;
        while (n-- > 0)
            v = v << 1 | bit();
        return v;
    }
    unsigned ue()
    {
        int zeros = 0;
        while (bit() == 0 && !overrun && zeros < 32)
            zeros++;
        return (1u << zeros) - 1 + bits(zeros);
    }
};

struct bit_writer {
    std::vector<std::uint8_t> data;
    int used = 8;  // bits used of the last byte

    void bit(unsigned b)
    {
        if (used == 8) {
            data.push_back(0);
            used = 0;
        }
        data.back() |= std::uint8_t((b & 1) << (7 - used++));
    }
    void bits(unsigned v, int n)
    {
        while (n-- > 0)
            bit(v >> n);
    }
    void ue(unsigned v)
    {
        int n = 0;
        while ((v + 1) >> (n + 1))
            n++;
        bits(0, n);
        bits(v + 1, n + 1);
    }
    void trailing()
    {
        bit(1);
        used = 8;
    }
};

// The NAL units of an Annex B buffer: where each payload (from its header byte)
// begins and ends.
std::vector<std::pair<std::size_t, std::size_t>> nal_units(const std::uint8_t* p, std::size_t n)
{
    std::vector<std::pair<std::size_t, std::size_t>> units;
    std::size_t i = 0, start = 0;
    bool in_unit = false;
    while (i + 3 <= n) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            if (in_unit) {
                std::size_t end = i;
                while (end > start && p[end - 1] == 0)
                    end--;
                units.push_back({start, end});
            }
            i += 3;
            start = i;
            in_unit = true;
        } else {
            i++;
        }
    }
    if (in_unit)
        units.push_back({start, n});
    return units;
}

constexpr std::uint8_t start_code[] = {0, 0, 0, 1};
constexpr unsigned repeats_pps = 1;

} // namespace

bool h264_repeats::start(const std::uint8_t* headers, int size, int width, int height)
{
    usable_ = false;
    for (const auto& [from, to] : nal_units(headers, std::size_t(size))) {
        if (to <= from || (headers[from] & 0x1f) != 7)
            continue;
        const std::vector<std::uint8_t> rbsp = unescaped(headers + from + 1, to - from - 1);
        bit_reader r{rbsp};
        const unsigned profile = r.bits(8);
        r.bits(16);  // constraints, level
        r.ue();      // seq_parameter_set_id
        if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 ||
            profile == 83 || profile == 86 || profile == 118 || profile == 128) {
            if (r.ue() == 3)  // chroma_format_idc
                r.bit();
            r.ue();  // bit depths
            r.ue();
            r.bit();
            if (r.bit())  // scaling matrices: not read here
                return false;
        }
        frame_num_bits = int(r.ue()) + 4;
        const unsigned poc_type = r.ue();
        const unsigned references = r.ue();
        r.bit();  // gaps_in_frame_num_value_allowed_flag
        const unsigned mbs_wide = r.ue() + 1, mbs_high = r.ue() + 1;
        const unsigned frames_only = r.bit();
        // Frame numbers alone give the order (POC type 2), and each picture is
        // predicted from the one before it alone: then a copy of a picture can
        // stand in for it as the reference.
        if (r.overrun || poc_type != 2 || references != 1 || !frames_only || frame_num_bits > 16 ||
            mbs_wide != unsigned(width + 15) / 16 || mbs_high != unsigned(height + 15) / 16)
            return false;
        macroblocks = mbs_wide * mbs_high;
        next_frame_num = 0;
        usable_ = true;
        return true;
    }
    return false;
}

std::vector<std::uint8_t> h264_repeats::headers_with_repeats(const std::uint8_t* headers, int size) const
{
    std::vector<std::uint8_t> out(headers, headers + size);
    // Picture parameter set 1: of sequence parameter set 0, CAVLC, one slice
    // group, one reference, no weighted prediction, QP 26, the deblocking filter
    // as it is (it does nothing on skipped blocks).
    bit_writer w;
    w.ue(repeats_pps);
    w.ue(0);
    w.bit(0);  // entropy_coding_mode_flag: CAVLC
    w.bit(0);  // bottom_field_pic_order_in_frame_present_flag
    w.ue(0);   // num_slice_groups_minus1
    w.ue(0);   // num_ref_idx_l0_default_active_minus1
    w.ue(0);   // num_ref_idx_l1_default_active_minus1
    w.bit(0);  // weighted_pred_flag
    w.bits(0, 2);  // weighted_bipred_idc
    w.ue(0);   // pic_init_qp_minus26 (se 0)
    w.ue(0);   // pic_init_qs_minus26
    w.ue(0);   // chroma_qp_index_offset
    w.bit(0);  // deblocking_filter_control_present_flag
    w.bit(0);  // constrained_intra_pred_flag
    w.bit(0);  // redundant_pic_cnt_present_flag
    w.trailing();
    out.insert(out.end(), start_code, start_code + 4);
    out.push_back(0x68);  // nal_ref_idc 3, picture parameter set
    escape_into(out, w.data);
    return out;
}

bool h264_repeats::renumber(AVPacket* p)
{
    std::vector<std::uint8_t> out;
    bool reference = false;
    unsigned frame_num = next_frame_num;
    for (const auto& [from, to] : nal_units(p->data, std::size_t(p->size))) {
        out.insert(out.end(), start_code, start_code + 4);
        const std::uint8_t header = p->data[from];
        const int type = header & 0x1f;
        if (type != 1 && type != 5) {
            out.insert(out.end(), p->data + from, p->data + to);
            continue;
        }
        std::vector<std::uint8_t> rbsp = unescaped(p->data + from + 1, to - from - 1);
        bit_reader r{rbsp};
        r.ue();  // first_mb_in_slice
        r.ue();  // slice_type
        r.ue();  // pic_parameter_set_id
        if (type == 5)
            frame_num = 0;
        // frame_num: a field of fixed width, written over in place.
        for (int i = 0; i < frame_num_bits; i++) {
            const std::size_t at = r.at + std::size_t(i);
            if (at / 8 >= rbsp.size())
                break;
            const unsigned b = frame_num >> (frame_num_bits - 1 - i) & 1;
            rbsp[at / 8] = std::uint8_t((rbsp[at / 8] & ~(0x80 >> at % 8)) | (b << (7 - at % 8)));
        }
        reference = reference || (header & 0x60) != 0;
        out.push_back(header);
        escape_into(out, rbsp);
    }
    if (reference)
        next_frame_num = (frame_num + 1) & ((1u << frame_num_bits) - 1);
    const int grow = int(out.size()) - p->size;
    if (grow > 0 && av_grow_packet(p, grow) < 0)
        return false;
    if (grow < 0)
        av_shrink_packet(p, int(out.size()));
    std::memcpy(p->data, out.data(), out.size());
    return true;
}

std::vector<std::uint8_t> h264_repeats::repeat()
{
    bit_writer w;
    w.ue(0);  // first_mb_in_slice
    w.ue(5);  // slice_type: P, as every slice of the picture
    w.ue(repeats_pps);
    w.bits(next_frame_num, frame_num_bits);
    w.bit(0);  // num_ref_idx_active_override_flag
    w.bit(0);  // ref_pic_list_modification_flag_l0
    w.bit(0);  // adaptive_ref_pic_marking_mode_flag: the sliding window
    w.ue(0);   // slice_qp_delta (se 0)
    w.ue(macroblocks);  // mb_skip_run: all of them
    w.trailing();
    next_frame_num = (next_frame_num + 1) & ((1u << frame_num_bits) - 1);
    std::vector<std::uint8_t> out(start_code, start_code + 4);
    out.push_back(0x41);  // nal_ref_idc 2, a slice of a picture that is not IDR
    escape_into(out, w.data);
    return out;
}

int vp9_slot_of(const AVPacket* p)
{
    if (p->size < 2 || (p->data[p->size - 1] & 0xe0) == 0xc0)  // a superframe's index
        return -1;
    int at = 0;
    auto bits = [&](int n) {
        int v = 0;
        for (int i = 0; i < n; i++, at++)
            v = v << 1 | (p->data[at / 8] >> (7 - at % 8) & 1);
        return v;
    };
    if (bits(2) != 2 || bits(2) != 0 || bits(1) != 0)  // frame marker, profile 0, a frame of its own
        return -1;
    const int inter = bits(1), shown = bits(1), error_resilient = bits(1);
    if (!shown)
        return -1;
    if (!inter)
        return 0;
    if (!error_resilient)
        bits(2);  // reset_frame_context
    const int refresh = bits(8);
    for (int slot = 0; slot < 8; slot++)
        if (refresh >> slot & 1)
            return slot;
    return -1;
}

// Frame marker, profile 0, show_existing_frame, the slot: nothing to decode.
std::uint8_t vp9_repeat(int slot) { return std::uint8_t(0x88 | slot); }

} // namespace koopwind
