// Draw and dispatch binding of the OpenGL backend: vertex arrays and samplers from their caches,
// texture units, buffer binding points, the program, its uniform registers, and the memory barriers
// that make earlier GPU writes visible to what a command reads.
#include <algorithm>
#include <cstring>

#include "qri/backend_gl.h"
#include "qri/context.h"

namespace qri {

namespace {

// The position in this table is the point number taken by bind_buffer and the slot in
// ctx->bound_buffers: 0 and 1 for indirect dispatches and draws, 2 and 3 for pixel pack and
// unpack. do_destroy resets slots 2 and 3 by number, so the order must stay as it is.
constexpr GLenum binding_points[4] = {GL_DISPATCH_INDIRECT_BUFFER, GL_DRAW_INDIRECT_BUFFER, GL_PIXEL_PACK_BUFFER,
                                      GL_PIXEL_UNPACK_BUFFER};

GLint attribute_components(Vertex_Attribute_Kind kind) {
    switch (kind) {
    case Vertex_Attribute_Kind::FLOAT: return 1;
    case Vertex_Attribute_Kind::VEC2: return 2;
    case Vertex_Attribute_Kind::VEC3: return 3;
    case Vertex_Attribute_Kind::VEC4: return 4;
    }
    return 4;
}

GLenum wrap_mode(u64 wrap) {
    switch (wrap) {
    case 0: return GL_REPEAT;
    case 1: return GL_MIRRORED_REPEAT;
    case 2: return GL_CLAMP_TO_EDGE;
    case 3: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
    }
}

// The row is linear for filter 1 and nearest for anything else; the column is the mip filter,
// where 0 ignores mip levels. Filter 1 with mip 2 gives GL_LINEAR_MIPMAP_LINEAR, while a mip value
// of 5 is out of range and falls back to column 0.
GLenum min_filter(u64 filter, u64 mip) {
    static constexpr GLenum table[2][3] = {
        {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
        {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR},
    };
    return table[filter == 1 ? 1 : 0][mip <= 2 ? mip : 0];
}

// Null stands both for no buffer and for a buffer without a heap, so callers need one test.
// Buffers in the same heap share this block, so barrier tracking works on whole heaps and not on
// ranges.
GL_Heap* heap_of(const Buffer* buffer) {
    return buffer && buffer->heap ? gl_block<GL_Heap>(buffer->heap) : nullptr;
}

// The Buffer is copied by value, so the key depends on what it describes and not on where the
// caller keeps it. Attributes past the clamped count stay zero from the memset in
// make_vertex_array_key, so leftovers in the caller's array do not split equal layouts.
void copy_stream(Vertex_Stream_Key& key, const Vertex_Binding& binding) {
    if (binding.buffer) key.buffer = *binding.buffer;
    key.offset = binding.offset;
    key.attribute_count = std::clamp<i64>(binding.attribute_count, 0, 8);
    for (i64 i = 0; i < key.attribute_count; i++) {
        key.attributes[i].kind = binding.attributes[i].kind;
        key.attributes[i].offset = binding.attributes[i].offset;
    }
    key.stride = binding.stride;
}

void remove_texture(std::vector<Texture*>& set, Texture* texture) {
    auto it = std::find(set.begin(), set.end(), texture);
    if (it != set.end()) set.erase(it);
}

// The search keeps a texture from being listed twice. do_destroy erases just the first match, so a
// duplicate would leave a dangling pointer behind.
void add_texture(std::vector<Texture*>& set, Texture* texture) {
    if (std::find(set.begin(), set.end(), texture) == set.end()) set.push_back(texture);
}

// The barrier for storage bindings: GL_SHADER_STORAGE_BARRIER_BIT when a bound heap was written by an
// earlier program; each bound heap is then marked by whether this command writes it.
GLbitfield storage_barriers(const Buffer_Descriptor* buffers, i64 count) {
    GLbitfield bits = 0;
    // Three passes are needed because one heap may sit in several slots. With a heap written
    // through slot 0 and read through slot 1, a single pass would mark it at slot 0, then raise a
    // barrier for this command's own write and clear the mark again at slot 1.
    count = std::clamp<i64>(count, 0, MAX_DESCRIPTORS);
    for (i64 i = 0; i < count; i++)
        if (GL_Heap* h = heap_of(buffers[i].buffer); h && h->dirty) bits |= GL_SHADER_STORAGE_BARRIER_BIT;
    for (i64 i = 0; i < count; i++) {
        if (GL_Heap* h = heap_of(buffers[i].buffer)) h->dirty = false;
    }
    for (i64 i = 0; i < count; i++) {
        GL_Heap* h = heap_of(buffers[i].buffer);
        if (!h || !(buffers[i].access.access & VALUE_ACCESS_WRITE)) continue;
        h->dirty = true;
        h->update_due = true;
    }
    return bits;
}

// A heap used as vertex, index or indirect source: the barrier bit when a program wrote it.
GLbitfield source_barrier(const Buffer* buffer, GLbitfield bit) {
    GL_Heap* h = heap_of(buffer);
    if (!h || !h->dirty) return 0;
    h->dirty = false;
    return bit;
}

// A vertex array is looked up by value, and a result of 0 means it is not cached, as GL does not
// hand out 0 as a name. The array stores GL buffer names, which is why do_destroy empties the
// cache when a heap goes.
void bind_vertex_input(GL_Context* ctx, const Vertex_Input& input) {
    const GL_Functions& gl = ctx->gl;
    const Vertex_Array_Key key = make_vertex_array_key(input);
    GLuint vao = ctx->vertex_array_cache.lookup(key);
    if (vao == 0) {
        gl.CreateVertexArrays(1, &vao);
        const Vertex_Binding* streams[2] = {&input.per_vertex, &input.per_instance};
        // Locations run on across both streams: three per-vertex attributes take 0 to 2 and the
        // first per-instance one takes 3. A stream without a buffer uses up no locations, so the
        // instance stream then starts at 0.
        GLuint location = 0;
        for (GLuint s = 0; s < 2; s++) {
            const Vertex_Binding& stream = *streams[s];
            if (!stream.buffer) continue;
            const i64 n = std::clamp<i64>(stream.attribute_count, 0, 8);
            for (i64 i = 0; i < n; i++, location++) {
                const Vertex_Attribute& a = stream.attributes[i];
                gl.EnableVertexArrayAttrib(vao, location);
                gl.VertexArrayAttribBinding(vao, location, s);
                gl.VertexArrayAttribFormat(vao, location, attribute_components(a.kind), GL_FLOAT, GL_TRUE,
                                           static_cast<GLuint>(a.offset));
            }
            if (s == 1) gl.VertexArrayBindingDivisor(vao, 1, 1);
        }
        for (GLuint s = 0; s < 2; s++) {
            const Vertex_Binding& stream = *streams[s];
            GL_Heap* h = heap_of(stream.buffer);
            if (!h) continue;
            // A Buffer is a range inside its heap, so both offsets add up: a buffer at 1024 with a
            // stream offset of 64 starts at byte 1088 of the GL buffer.
            gl.VertexArrayVertexBuffer(vao, s, h->buffer, static_cast<GLintptr>(stream.buffer->offset + stream.offset),
                                       static_cast<GLsizei>(stream.stride));
        }
        if (GL_Heap* h = heap_of(input.index_buffer)) gl.VertexArrayElementBuffer(vao, h->buffer);
        // An entry that cannot be stored (a cache of no capacity) leaves the vertex array in use
        // without being cached.
        ctx->vertex_array_cache.insert(key, vao, ctx);
    }
    if (ctx->bound_vertex_array != vao) {
        gl.BindVertexArray(vao);
        ctx->bound_vertex_array = vao;
    }
}

// A null program unbinds with name 0. do_destroy resets the recorded name when the program is
// deleted, since GL may give the same name to a later one.
void use_program(GL_Context* ctx, const Program* program) {
    const GLuint name = program ? gl_block<GL_Program>(const_cast<Program*>(program))->name : 0;
    if (ctx->bound_program == name) return;
    ctx->gl.UseProgram(name);
    ctx->bound_program = name;
}

// Bindings come first and the barrier last, so that a single memory_barrier call carries the bits
// gathered from the vertex, index, indirect, attachment, texture and storage uses. indirect may be
// null, which heap_of and source_barrier accept.
template <class Payload>
void bind_draw(GL_Context* ctx, const Payload& draw, Buffer* indirect) {
    const i64 draw_buffer_count = std::clamp<i64>(draw.draw_buffer_count, 0, MAX_DRAW_BUFFERS);
    apply_render_state(ctx, draw.state, draw_buffer_count);
    bind_vertex_input(ctx, draw.vertex_input);
    bind_textures(ctx, draw.textures, draw.texture_count);
    bind_images(ctx, draw.images, draw.image_count);
    bind_storage_buffers(ctx, draw.buffers, draw.buffer_count);
    if (GL_Heap* h = heap_of(indirect)) bind_buffer(ctx, h->buffer, 1);

    // The mask is indexed by colour attachment and not by blend slot: with draw_buffers[0] at 2
    // and blend[0].srgb set, bit 2 is raised and the mask is 4. Indices of 32 and above are left
    // out because the shift would be undefined.
    u32 srgb_mask = 0;
    for (i64 i = 0; i < draw_buffer_count; i++)
        if (draw.state.blend[i].srgb && draw.draw_buffers[i] < 32) srgb_mask |= 1u << draw.draw_buffers[i];
    Target* target = draw.target;
    if (target) {
        const GLuint framebuffer = gl_block<GL_Target>(target)->framebuffer;
        if (ctx->draw_framebuffer != framebuffer) {
            ctx->gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
            ctx->draw_framebuffer = framebuffer;
        }
        apply_srgb_draw_buffers(ctx, target, draw.draw_buffers, draw_buffer_count, srgb_mask);
    }
    use_program(ctx, draw.program);

    // Source heaps are asked before storage_barriers marks the heaps this command writes. The
    // other way round, a heap that is both source and output would count as already written, and
    // its mark would be gone before the next command could see it.
    GLbitfield bits = 0;
    if (draw.vertex_input.per_vertex.buffer)
        bits |= source_barrier(draw.vertex_input.per_vertex.buffer, GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT);
    if (draw.vertex_input.per_instance.buffer)
        bits |= source_barrier(draw.vertex_input.per_instance.buffer, GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT);
    bits |= source_barrier(draw.vertex_input.index_buffer, GL_ELEMENT_ARRAY_BARRIER_BIT);
    bits |= source_barrier(indirect, GL_COMMAND_BARRIER_BIT);
    // This test must precede apply_texture_barriers, which clears GL_BARRIER_WRITTEN once a
    // barrier is due. A texture written as an image and now rendered to could otherwise lose its
    // framebuffer barrier.
    if (target) {
        for (i64 i = 0; i < draw_buffer_count; i++) {
            const u32 index = draw.draw_buffers[i];
            if (index >= 8 || static_cast<i64>(index) >= target->color_count) continue;
            Texture* t = target->colors[index].texture;
            if (t && (gl_block<GL_Texture>(t)->barrier_bits & GL_BARRIER_WRITTEN)) bits |= GL_FRAMEBUFFER_BARRIER_BIT;
        }
    }
    bits |= apply_texture_barriers(ctx, draw.textures, draw.texture_count, draw.images, draw.image_count);
    bits |= storage_barriers(draw.buffers, draw.buffer_count);
    memory_barrier(ctx, bits);
}

// Follows the order of bind_draw without render state or target, with storage_barriers last
// because it marks this dispatch's own writes. An indirect heap goes to point 0 and raises the
// command barrier if an earlier program wrote the arguments.
template <class Payload>
void bind_dispatch(GL_Context* ctx, const Payload& dispatch, Buffer* indirect) {
    bind_textures(ctx, dispatch.textures, dispatch.texture_count);
    bind_images(ctx, dispatch.images, dispatch.image_count);
    bind_storage_buffers(ctx, dispatch.buffers, dispatch.buffer_count);
    GLbitfield bits = 0;
    if (GL_Heap* h = heap_of(indirect)) {
        bind_buffer(ctx, h->buffer, 0);
        use_program(ctx, dispatch.program);
        bits |= source_barrier(indirect, GL_COMMAND_BARRIER_BIT);
    } else {
        use_program(ctx, dispatch.program);
    }
    bits |= apply_texture_barriers(ctx, dispatch.textures, dispatch.texture_count, dispatch.images, dispatch.image_count);
    bits |= storage_barriers(dispatch.buffers, dispatch.buffer_count);
    memory_barrier(ctx, bits);
}

}  // namespace

// The key starts as zero bytes so that an absent stream or index buffer has one fixed form.
// index_kind is copied only with an index buffer, so inputs without one share a vertex array
// whatever kind they carry.
Vertex_Array_Key make_vertex_array_key(const Vertex_Input& input) {
    Vertex_Array_Key key;
    std::memset(static_cast<void*>(&key), 0, sizeof key);
    copy_stream(key.streams[0], input.per_vertex);
    copy_stream(key.streams[1], input.per_instance);
    if (input.index_buffer) {
        key.index_buffer = *input.index_buffer;
        key.index_kind = static_cast<u64>(input.index_kind);
    }
    return key;
}

// The sampler's level is not copied: it selects a texture view in bind_textures and is no GL
// sampler parameter, so descriptors that differ only in level share one sampler object.
Sampler_State make_sampler_key(const Sampler_State& sampler) {
    Sampler_State key;
    std::memset(static_cast<void*>(&key), 0, sizeof key);
    key.min_filter = sampler.min_filter;
    key.mag_filter = sampler.mag_filter;
    key.mip_filter = sampler.mip_filter;
    key.wrap_s = sampler.wrap_s;
    key.wrap_t = sampler.wrap_t;
    key.wrap_r = sampler.wrap_r;
    key.min_lod = sampler.min_lod;
    key.max_lod = sampler.max_lod;
    std::memcpy(key.border_color, sampler.border_color, sizeof key.border_color);
    key.linear = sampler.linear;
    return key;
}

void bind_buffer(GL_Context* ctx, u32 buffer, int point) {
    if (point < 0 || point > 3) return;
    if (ctx->bound_buffers[point] == buffer) return;
    // Under this debugger one buffer is not left at both indirect points. With buffer 7 at point 1
    // and a request for point 0, point 1 is first set to 0. The nested call passes buffer 0, which
    // fails this test, so the recursion is one level deep.
    if (ctx->debugger == GL_Debugger::NSIGHT && (point == 0 || point == 1) && buffer != 0 &&
        ctx->bound_buffers[1 - point] == buffer)
        bind_buffer(ctx, 0, 1 - point);
    ctx->gl.BindBuffer(binding_points[point], buffer);
    ctx->bound_buffers[point] = buffer;
}

// Names and samplers are worked out for the whole list and then compared with what is bound, so GL
// is called only for differences. A count of 0 returns at once, and units at or past count keep
// their earlier bindings.
void bind_textures(GL_Context* ctx, const Texture_Descriptor* textures, i64 count) {
    count = std::clamp<i64>(count, 0, MAX_DESCRIPTORS);
    if (count == 0) return;
    const GL_Functions& gl = ctx->gl;
    GLuint names[MAX_DESCRIPTORS] = {};
    GLuint samplers[MAX_DESCRIPTORS] = {};
    for (i64 i = 0; i < count; i++) {
        const Texture_Descriptor& d = textures[i];
        // A missing texture, or one whose storage GL refused, leaves name 0, which unbinds the
        // unit; the sampler is still set.
        if (d.texture && !d.texture->storage_failed) {
            // For an RGBA_UNORM8 texture, view is the sRGB view made by initialize_texture, so
            // linear makes GL decode the texels on sampling. Other formats have no such view and
            // use the plain name.
            const GL_Texture* t = gl_block<GL_Texture>(d.texture);
            // One level alone (a level the texture does not keep binds the whole texture).
            if (d.sampler.level > 0 && d.texture->kind == Texture_Kind::TEXTURE_2D && d.sampler.level < d.texture->level_count)
                names[i] = level_view(ctx, d.texture, d.sampler.level);
            else
                names[i] = d.sampler.linear && t->view ? t->view : t->name;
            ctx->texture_units[i][static_cast<u8>(d.texture->kind) & 3] = names[i];
        }
        const Sampler_State key = make_sampler_key(d.sampler);
        GLuint sampler = ctx->sampler_cache.lookup(key);
        if (sampler == 0) {
            gl.CreateSamplers(1, &sampler);
            gl.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER,
                                 static_cast<GLint>(min_filter(key.min_filter, key.mip_filter)));
            gl.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, key.mag_filter == 1 ? GL_LINEAR : GL_NEAREST);
            gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap_mode(key.wrap_s)));
            gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap_mode(key.wrap_t)));
            gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(wrap_mode(key.wrap_r)));
            gl.SamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, key.min_lod);
            gl.SamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, key.max_lod);
            if (key.wrap_s == 3 || key.wrap_t == 3 || key.wrap_r == 3)
                gl.SamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, key.border_color);
            ctx->sampler_cache.insert(key, sampler, ctx);
        }
        samplers[i] = sampler;
    }

    // unit keeps the last differing index, so it is the right one only when exactly one differs.
    // With four textures and a change at unit 2, one BindTextureUnit is enough; changes at 1 and 3
    // rebind units 0 to 3 in a single call.
    i64 changed = 0, unit = 0;
    for (i64 i = 0; i < count; i++) {
        if (ctx->bound_textures[i] == names[i]) continue;
        changed++;
        unit = i;
    }
    if (changed == 1) gl.BindTextureUnit(static_cast<GLuint>(unit), names[unit]);
    else if (changed > 1) gl.BindTextures(0, static_cast<GLsizei>(count), names);
    std::copy(names, names + count, ctx->bound_textures);

    changed = 0;
    for (i64 i = 0; i < count; i++) {
        if (ctx->bound_samplers[i] == samplers[i]) continue;
        changed++;
        unit = i;
    }
    if (changed == 1) gl.BindSampler(static_cast<GLuint>(unit), samplers[unit]);
    else if (changed > 1) gl.BindSamplers(0, static_cast<GLsizei>(count), samplers);
    std::copy(samplers, samplers + count, ctx->bound_samplers);
}

// Works out the bits from what earlier commands did and what this one will do; the caller issues
// them. Say a dispatch writes a fresh texture: nothing is due and it becomes WRITTEN. A draw that
// samples it gets the fetch bit and leaves it READ. A later dispatch that writes it finds READ and
// gets the image access bit.
GLbitfield apply_texture_barriers(GL_Context* ctx, const Texture_Descriptor* textures, i64 texture_count,
                                  const Image_Descriptor* images, i64 image_count) {
    struct Use {
        Texture* texture;
        u32 old;
        u32 now;
    };
    Use uses[2 * MAX_DESCRIPTORS];
    i64 n = 0;
    // A texture may be bound in several slots, both sampled and as an image. Its uses are merged
    // into one entry, because the last loop rewrites the block's bits and a second entry would
    // undo the first.
    auto note = [&](Texture* texture, u32 now) {
        if (!texture) return;
        const u32 state = gl_block<GL_Texture>(texture)->barrier_bits & (GL_BARRIER_READ | GL_BARRIER_WRITTEN);
        for (i64 i = 0; i < n; i++) {
            if (uses[i].texture != texture) continue;
            uses[i].old |= state;
            uses[i].now |= now;
            return;
        }
        uses[n++] = Use{texture, state, now};
    };
    texture_count = std::clamp<i64>(texture_count, 0, MAX_DESCRIPTORS);
    image_count = std::clamp<i64>(image_count, 0, MAX_DESCRIPTORS);
    for (i64 i = 0; i < texture_count; i++) note(textures[i].texture, GL_BARRIER_READ);
    for (i64 i = 0; i < image_count; i++) {
        u32 now = 0;
        if (images[i].access.access & VALUE_ACCESS_READ) now |= GL_BARRIER_READ;
        if (images[i].access.access & VALUE_ACCESS_WRITE) now |= GL_BARRIER_WRITTEN;
        note(images[i].texture, now);
    }

    bool fetch = false, image = false;
    for (i64 i = 0; i < n; i++) {
        if ((uses[i].now & GL_BARRIER_READ) && (uses[i].old & GL_BARRIER_WRITTEN)) fetch = true;
        if ((uses[i].now & GL_BARRIER_WRITTEN) && uses[i].old != 0) image = true;
    }
    GLbitfield result = 0;
    // A GL memory barrier is not tied to one texture, so the mark is dropped from each listed
    // texture, whether this command binds it or not.
    if (fetch || image) {
        for (Texture* t : ctx->written_textures) gl_block<GL_Texture>(t)->barrier_bits &= ~u32(GL_BARRIER_WRITTEN);
        ctx->written_textures.clear();
        if (fetch) result |= GL_TEXTURE_FETCH_BARRIER_BIT;
    }
    if (image) {
        for (Texture* t : ctx->read_textures) gl_block<GL_Texture>(t)->barrier_bits &= ~u32(GL_BARRIER_READ);
        ctx->read_textures.clear();
        result |= GL_SHADER_IMAGE_ACCESS_BARRIER_BIT;
    }
    // The bits are rebuilt from the old use that no barrier has covered plus the present use, and
    // both lists are brought into step, since the clearing above walks the lists.
    // GL_BARRIER_UPDATE is set by a write and never cleared in this function.
    for (i64 i = 0; i < n; i++) {
        GL_Texture* t = gl_block<GL_Texture>(uses[i].texture);
        u32 state = t->barrier_bits & GL_BARRIER_UPDATE;
        if ((!image && (uses[i].old & GL_BARRIER_READ)) || (uses[i].now & GL_BARRIER_READ)) state |= GL_BARRIER_READ;
        if ((result == 0 && (uses[i].old & GL_BARRIER_WRITTEN)) || (uses[i].now & GL_BARRIER_WRITTEN))
            state |= GL_BARRIER_WRITTEN;
        if (uses[i].now & GL_BARRIER_WRITTEN) state |= GL_BARRIER_UPDATE;
        t->barrier_bits = state;
        if (state & GL_BARRIER_READ) add_texture(ctx->read_textures, uses[i].texture);
        else remove_texture(ctx->read_textures, uses[i].texture);
        if (state & GL_BARRIER_WRITTEN) add_texture(ctx->written_textures, uses[i].texture);
        else remove_texture(ctx->written_textures, uses[i].texture);
    }
    return result;
}

// The templates have internal linkage, so these overloads are the way in from other files. Both
// command types of a pair carry the field names that the template reads.
void bind_draw_state(GL_Context* ctx, const Command_Draw& draw, Buffer* indirect) { bind_draw(ctx, draw, indirect); }
void bind_draw_state(GL_Context* ctx, const Command_Draw_Indirect& draw, Buffer* indirect) {
    bind_draw(ctx, draw, indirect);
}
void bind_dispatch_state(GL_Context* ctx, const Command_Dispatch& dispatch, Buffer* indirect) {
    bind_dispatch(ctx, dispatch, indirect);
}
void bind_dispatch_state(GL_Context* ctx, const Command_Dispatch_Indirect& dispatch, Buffer* indirect) {
    bind_dispatch(ctx, dispatch, indirect);
}

// data holds only the values of registers whose mask bit is set, packed in ascending order, so a
// clear bit must not advance it. Register 70 is bit 6 of mask[1]. The ProgramUniform calls address
// the program by name, so it need not be the one in use.
void apply_uniforms(GL_Context* ctx, const Program* program, const u64 mask[2], const u8* data) {
    if (!program) return;
    const GL_Functions& gl = ctx->gl;
    const GLuint name = gl_block<GL_Program>(const_cast<Program*>(program))->name;
    for (i64 r = 0; r < MAX_REGISTERS; r++) {
        if (!((mask[r / 64] >> (r % 64)) & 1)) continue;
        // A register past the program's list has no kind and so no slot size. data could not be
        // advanced beyond it, and higher registers are past the end as well.
        if (r >= static_cast<i64>(program->registers.size())) break;
        const Value_Kind kind = program->registers[static_cast<usize>(r)].properties.kind;
        const i64 slot = register_slot_size(kind);
        // The tail packs values back to back without alignment: copied out before GL reads them.
        alignas(16) u8 value[72] = {};
        std::memcpy(value, data, static_cast<usize>(std::min<i64>(slot, sizeof value)));
        // data moves by the full slot even where the copy is cut to 72 bytes, so the next register
        // still starts at the right place. The largest kind below, a 4x4 float matrix, reads 64
        // bytes.
        data += slot;
        const auto* i = reinterpret_cast<const GLint*>(value);
        const auto* u = reinterpret_cast<const GLuint*>(value);
        const auto* f = reinterpret_cast<const GLfloat*>(value);
        const GLint location = static_cast<GLint>(r);
        switch (kind) {
        case Value_Kind::SAMPLER1D:
        case Value_Kind::SAMPLER2D:
        case Value_Kind::SAMPLER3D:
        case Value_Kind::SAMPLERCM:
        case Value_Kind::IMAGE1D:
        case Value_Kind::IMAGE2D:
        case Value_Kind::IMAGE3D:
        case Value_Kind::IMAGECM:
        case Value_Kind::INT:
        case Value_Kind::BOOL: gl.ProgramUniform1iv(name, location, 1, i); break;
        case Value_Kind::UINT: gl.ProgramUniform1uiv(name, location, 1, u); break;
        case Value_Kind::FLOAT: gl.ProgramUniform1fv(name, location, 1, f); break;
        case Value_Kind::IVEC2: gl.ProgramUniform2iv(name, location, 1, i); break;
        case Value_Kind::IVEC3: gl.ProgramUniform3iv(name, location, 1, i); break;
        case Value_Kind::IVEC4: gl.ProgramUniform4iv(name, location, 1, i); break;
        case Value_Kind::UVEC2: gl.ProgramUniform2uiv(name, location, 1, u); break;
        case Value_Kind::UVEC3: gl.ProgramUniform3uiv(name, location, 1, u); break;
        case Value_Kind::UVEC4: gl.ProgramUniform4uiv(name, location, 1, u); break;
        case Value_Kind::VEC2: gl.ProgramUniform2fv(name, location, 1, f); break;
        case Value_Kind::VEC3: gl.ProgramUniform3fv(name, location, 1, f); break;
        case Value_Kind::VEC4: gl.ProgramUniform4fv(name, location, 1, f); break;
        // GL_FALSE means column-major data. In GL's names the first number counts columns, so
        // MAT2X3 reads two columns of three floats.
        case Value_Kind::MAT2X2: gl.ProgramUniformMatrix2fv(name, location, 1, GL_FALSE, f); break;
        case Value_Kind::MAT3X3: gl.ProgramUniformMatrix3fv(name, location, 1, GL_FALSE, f); break;
        case Value_Kind::MAT4X4: gl.ProgramUniformMatrix4fv(name, location, 1, GL_FALSE, f); break;
        case Value_Kind::MAT2X3: gl.ProgramUniformMatrix2x3fv(name, location, 1, GL_FALSE, f); break;
        case Value_Kind::MAT3X2: gl.ProgramUniformMatrix3x2fv(name, location, 1, GL_FALSE, f); break;
        case Value_Kind::MAT2X4: gl.ProgramUniformMatrix2x4fv(name, location, 1, GL_FALSE, f); break;
        case Value_Kind::MAT4X2: gl.ProgramUniformMatrix4x2fv(name, location, 1, GL_FALSE, f); break;
        case Value_Kind::MAT3X4: gl.ProgramUniformMatrix3x4fv(name, location, 1, GL_FALSE, f); break;
        case Value_Kind::MAT4X3: gl.ProgramUniformMatrix4x3fv(name, location, 1, GL_FALSE, f); break;
        }
    }
}

// GL unbinds a deleted sampler and may hand its name out again. Stale records are zeroed, as
// bind_textures would otherwise take a new sampler of the same name for one already bound.
void delete_sampler(const Sampler_State&, u32 sampler, GL_Context* ctx) {
    for (u32& s : ctx->bound_samplers)
        if (s == sampler) s = 0;
    ctx->gl.DeleteSamplers(1, &sampler);
}

// GL falls back to vertex array 0 when the bound one is deleted, and the record follows it.
void delete_vertex_array(const Vertex_Array_Key&, u32 vertex_array, GL_Context* ctx) {
    if (ctx->bound_vertex_array == vertex_array) ctx->bound_vertex_array = 0;
    ctx->gl.DeleteVertexArrays(1, &vertex_array);
}

}  // namespace qri
