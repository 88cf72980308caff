/*
 * Owns an SDL window, its renderer and the streaming textures that show pictures. The window is
 * either made from a native handle or created, and the renderer falls back to software. Open must
 * succeed before textures are made or anything is presented. MakePictureTexture makes or reuses
 * one IYUV texture per picture slot, Upload copies a frame's three planes into it, and Present
 * clears to black and draws the texture into a rectangle. PresentPixels draws an RGBA buffer over
 * the whole target through a separate texture.
 */
#include "play/PlayerScreen.h"

namespace vx {

// Textures belong to the renderer, so they are destroyed before it, and the renderer before its
// window.
TPlayerScreen::~TPlayerScreen() {
    for (SDL_Texture* texture : FTextures)
        if (texture)
            FSDL.SDL_DestroyTexture(texture);
    if (FPixels)
        FSDL.SDL_DestroyTexture(FPixels);
    if (FRenderer)
        FSDL.SDL_DestroyRenderer(FRenderer);
    // A window made from the caller's window leaves that window alone when destroyed.
    if (FWindow)
        FSDL.SDL_DestroyWindow(FWindow);
}

// Always returns false, so callers can return its result directly; the message keeps SDL's latest
// error.
bool TPlayerScreen::Fail(const std::string& AWhat) {
    FLastErrMsg = AWhat + ": " + FSDL.SDL_GetError();
    return false;
}

// A second call returns true without a new renderer. A window left over from a failed renderer
// creation is reused on a retry.
bool TPlayerScreen::Open(int AWidth, int AHeight, bool AFullScreen) {
    if (FRenderer)
        return true;
    if (!FWindow) {
        if (FHandle)
            FWindow = FSDL.SDL_CreateWindowFrom(reinterpret_cast<const void*>(FHandle));
        else
            FWindow = FSDL.SDL_CreateWindow(
                "ZADorovu", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, AWidth, AHeight,
                AFullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_RESIZABLE);
        if (!FWindow)
            return Fail("SDL_CreateWindow");
    }
    // A window made from another toolkit's window has no OpenGL context; the software
    // renderer draws into any window. Its window surface goes to the X server as it is: SDL
    // would first make an OpenGL context for it, which delays the first picture by the better
    // part of a second.
    if (FHandle)
        FSDL.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Without a handle, flags 0 let SDL choose the renderer; if that fails, the software renderer
    // is tried.
    FRenderer = FSDL.SDL_CreateRenderer(FWindow, -1, FHandle ? SDL_RENDERER_SOFTWARE : 0);
    if (!FRenderer)
        FRenderer = FSDL.SDL_CreateRenderer(FWindow, -1, SDL_RENDERER_SOFTWARE);
    if (!FRenderer)
        return Fail("SDL_CreateRenderer");
    // FWidth and FHeight take the window's actual size, which can differ from the requested one,
    // as in full-screen desktop mode.
    UpdateSize();
    return true;
}

void TPlayerScreen::UpdateSize() {
    if (FWindow)
        FSDL.SDL_GetWindowSize(FWindow, &FWidth, &FHeight);
}

// Non-positive sizes and a missing window leave everything as it is.
void TPlayerScreen::Resize(int AWidth, int AHeight) {
    if (!FWindow || AWidth <= 0 || AHeight <= 0)
        return;
    FSDL.SDL_SetWindowSize(FWindow, AWidth, AHeight);
    UpdateSize();
}

bool TPlayerScreen::MakePictureTexture(int AIndex, int AWidth, int AHeight) {
    if (!FRenderer)
        return false;
    // A slot whose texture already has this size is kept; any other size is destroyed and made
    // again.
    if (FTextures[AIndex] && FTextureW[AIndex] == AWidth && FTextureH[AIndex] == AHeight)
        return true;
    if (FTextures[AIndex])
        FSDL.SDL_DestroyTexture(FTextures[AIndex]);
    FTextures[AIndex] =
        FSDL.SDL_CreateTexture(FRenderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, AWidth, AHeight);
    // After a failure both sizes are 0, so the next call tries to create the texture again.
    FTextureW[AIndex] = FTextures[AIndex] ? AWidth : 0;
    FTextureH[AIndex] = FTextures[AIndex] ? AHeight : 0;
    return FTextures[AIndex] ? true : Fail("SDL_CreateTexture");
}

// Y, U and V come from data[0], data[1] and data[2], so the frame must be 4:2:0 at the texture's
// size. Returns true only when SDL reports success.
bool TPlayerScreen::Upload(int AIndex, const AVFrame* AFrame) {
    if (!FTextures[AIndex])
        return false;
    return FSDL.SDL_UpdateYUVTexture(FTextures[AIndex], nullptr, AFrame->data[0], AFrame->linesize[0],
                                     AFrame->data[1], AFrame->linesize[1], AFrame->data[2],
                                     AFrame->linesize[2]) == 0;
}

void TPlayerScreen::Present(int AIndex, const TRect* ARect) {
    if (!FRenderer)
        return;
    FSDL.SDL_SetRenderDrawColor(FRenderer, 0, 0, 0, 255);
    FSDL.SDL_RenderClear(FRenderer);
    // A negative index, a null rectangle or an empty slot presents a black frame only.
    if (ARect && AIndex >= 0 && FTextures[AIndex]) {
        const SDL_Rect dst{ARect->Left, ARect->Top, ARect->Width(), ARect->Height()};
        FSDL.SDL_RenderCopy(FRenderer, FTextures[AIndex], nullptr, &dst);
    }
    FSDL.SDL_RenderPresent(FRenderer);
}

void TPlayerScreen::PresentPixels(const uint8_t* APixels, int AWidth, int AHeight, int APitch) {
    if (!FRenderer)
        return;
    // The texture is made again only when the size changes. If creation fails, nothing is drawn,
    // and the null texture makes the next call try again.
    if (!FPixels || FPixelsW != AWidth || FPixelsH != AHeight) {
        if (FPixels)
            FSDL.SDL_DestroyTexture(FPixels);
        FPixels = FSDL.SDL_CreateTexture(FRenderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                         AWidth, AHeight);
        FPixelsW = AWidth;
        FPixelsH = AHeight;
        if (!FPixels)
            return;
    }
    FSDL.SDL_UpdateTexture(FPixels, nullptr, APixels, APitch);
    // A null destination stretches the pixels over the whole render target.
    FSDL.SDL_RenderCopy(FRenderer, FPixels, nullptr, nullptr);
    FSDL.SDL_RenderPresent(FRenderer);
}

} // namespace vx
