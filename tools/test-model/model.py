"""A tiny model with Whisper's exact layout and state-dict names.

Convolutions are computed as im2col + matmul (same weights as Conv1d): torch 1.13's oneDNN conv1d
backward gives wrong gradients here for permuted incoming gradients. LayerNorm and softmax run in
fp32 so the model trains under bf16 autocast."""

import math
from dataclasses import dataclass

import torch
import torch.nn.functional as F
from torch import nn

import vocab


@dataclass
class Dims:
    n_mels: int = 80
    n_audio_ctx: int = 1500
    n_audio_state: int = 128
    n_audio_head: int = 2
    n_audio_layer: int = 2
    n_vocab: int = vocab.N_VOCAB
    n_text_ctx: int = 448
    n_text_state: int = 128
    n_text_head: int = 2
    n_text_layer: int = 2


class LayerNorm(nn.LayerNorm):
    def forward(self, x):
        return F.layer_norm(x.float(), self.normalized_shape, self.weight, self.bias, self.eps)


class Conv1d(nn.Conv1d):
    def forward(self, x):
        k = self.kernel_size[0]
        cols = F.pad(x, (self.padding[0], self.padding[0])).unfold(2, k, self.stride[0])  # B C T' k
        cols = cols.permute(0, 2, 1, 3).reshape(x.shape[0], -1, x.shape[1] * k)
        out = cols @ self.weight.reshape(self.out_channels, -1).t() + self.bias
        return out.transpose(1, 2)


def sinusoids(length, channels):
    inc = math.log(10000) / (channels // 2 - 1)
    inv = torch.exp(-inc * torch.arange(channels // 2))
    t = torch.arange(length)[:, None] * inv[None, :]
    return torch.cat([torch.sin(t), torch.cos(t)], dim=1)


class MultiHeadAttention(nn.Module):
    def __init__(self, d, heads):
        super().__init__()
        self.heads = heads
        self.query = nn.Linear(d, d)
        self.key = nn.Linear(d, d, bias=False)
        self.value = nn.Linear(d, d)
        self.out = nn.Linear(d, d)

    def forward(self, x, xa=None, causal=False):
        q = self.query(x)
        src = x if xa is None else xa
        k, v = self.key(src), self.value(src)
        b, tq, d = q.shape
        h = self.heads
        q = q.view(b, tq, h, -1).transpose(1, 2)
        k = k.view(b, k.shape[1], h, -1).transpose(1, 2)
        v = v.view(b, v.shape[1], h, -1).transpose(1, 2)
        scores = (q @ k.transpose(-1, -2)).float() / math.sqrt(d // h)
        if causal:
            scores = scores + torch.full((tq, tq), float("-inf")).triu(1)
        w = scores.softmax(-1).to(v.dtype)
        return self.out((w @ v).transpose(1, 2).reshape(b, tq, d))


class Block(nn.Module):
    def __init__(self, d, heads, cross=False):
        super().__init__()
        self.attn = MultiHeadAttention(d, heads)
        self.attn_ln = LayerNorm(d)
        self.cross_attn = MultiHeadAttention(d, heads) if cross else None
        self.cross_attn_ln = LayerNorm(d) if cross else None
        self.mlp = nn.Sequential(nn.Linear(d, 4 * d), nn.GELU(), nn.Linear(4 * d, d))
        self.mlp_ln = LayerNorm(d)

    def forward(self, x, xa=None, causal=False):
        x = x + self.attn(self.attn_ln(x), causal=causal)
        if self.cross_attn is not None:
            x = x + self.cross_attn(self.cross_attn_ln(x), xa)
        return x + self.mlp(self.mlp_ln(x))


class AudioEncoder(nn.Module):
    def __init__(self, dims):
        super().__init__()
        d = dims.n_audio_state
        self.conv1 = Conv1d(dims.n_mels, d, kernel_size=3, padding=1)
        self.conv2 = Conv1d(d, d, kernel_size=3, stride=2, padding=1)
        self.register_buffer("positional_embedding", sinusoids(dims.n_audio_ctx, d))
        self.blocks = nn.ModuleList(Block(d, dims.n_audio_head) for _ in range(dims.n_audio_layer))
        self.ln_post = LayerNorm(d)

    def forward(self, mel):
        x = F.gelu(self.conv1(mel))
        x = F.gelu(self.conv2(x)).transpose(1, 2)
        x = x + self.positional_embedding[: x.shape[1]]
        for block in self.blocks:
            x = block(x)
        return self.ln_post(x)


class TextDecoder(nn.Module):
    def __init__(self, dims):
        super().__init__()
        d = dims.n_text_state
        self.token_embedding = nn.Embedding(dims.n_vocab, d)
        nn.init.normal_(self.token_embedding.weight, std=0.02)
        self.positional_embedding = nn.Parameter(torch.randn(dims.n_text_ctx, d) * 0.01)
        self.blocks = nn.ModuleList(Block(d, dims.n_text_head, cross=True) for _ in range(dims.n_text_layer))
        self.ln = LayerNorm(d)

    def hidden(self, tokens, xa):
        x = self.token_embedding(tokens) + self.positional_embedding[: tokens.shape[1]]
        for block in self.blocks:
            x = block(x, xa, causal=True)
        return self.ln(x)

    def logits(self, x):
        return (x @ self.token_embedding.weight.t()).float()

    def forward(self, tokens, xa):
        return self.logits(self.hidden(tokens, xa))


class Whisper(nn.Module):
    def __init__(self, dims=Dims()):
        super().__init__()
        self.dims = dims
        self.encoder = AudioEncoder(dims)
        self.decoder = TextDecoder(dims)
        # Training-only alignment aid: CTC over the domain words (index 0 is the blank).
        self.ctc = nn.Linear(dims.n_audio_state, vocab.N_WORDS + 1)

    def forward(self, mel, tokens):
        audio = self.encoder(mel)
        return audio, self.decoder(tokens, audio)

    def exported_state(self):
        return {k: v for k, v in self.state_dict().items() if not k.startswith("ctc.")}
