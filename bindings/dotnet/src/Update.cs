using System;
using System.Globalization;

namespace Pelta
{
    /// <summary>How a firmware image is cut into the blocks of the raw transfer. The format is the
    /// reader firmware's: XMODEM-1K (the default, since the reader asks for the transfer with 'C',
    /// the start of an XMODEM-CRC receiver), or raw blocks of N bytes.</summary>
    public sealed class UpdateFormat
    {
        UpdateFormat(bool xmodem, int size) { IsXmodem = xmodem; BlockSize = size; }

        /// <summary>XMODEM-1K: 1029-byte packets (STX, block number from 1 modulo 256, its
        /// complement, 1024 data bytes padded with 0x1A, CRC-16/XMODEM high byte first).</summary>
        public static readonly UpdateFormat Xmodem1K = new UpdateFormat(true, 1024);

        /// <summary>Raw blocks of <paramref name="blockSize"/> bytes (128 unless given), the last
        /// padded with 0xFF.</summary>
        /// <param name="blockSize">Bytes a block, 1 to 65535.</param>
        public static UpdateFormat Raw(int blockSize = 128)
        {
            if (blockSize < 1 || blockSize > 0xFFFF)
                throw new ArgumentOutOfRangeException("blockSize", blockSize, "a raw block is 1 to 65535 bytes");
            return new UpdateFormat(false, blockSize);
        }

        /// <summary>The format from its spelling on command lines and in configuration:
        /// <c>xmodem-1k</c>, <c>raw</c> or <c>raw:N</c>.</summary>
        /// <param name="text">The spelling.</param>
        public static UpdateFormat Parse(string text)
        {
            if (text == null) throw new ArgumentNullException("text");
            string t = text.Trim().ToLowerInvariant();
            if (t == "xmodem-1k") return Xmodem1K;
            if (t == "raw") return Raw();
            int n;
            if (t.StartsWith("raw:", StringComparison.Ordinal) &&
                int.TryParse(t.Substring(4), NumberStyles.None, CultureInfo.InvariantCulture, out n) && n >= 1 && n <= 0xFFFF)
                return Raw(n);
            throw new ArgumentException("the update format is xmodem-1k, raw or raw:N (N from 1 to 65535), not '" + text + "'", "text");
        }

        /// <summary>Whether the blocks are XMODEM-1K packets.</summary>
        public bool IsXmodem { get; }

        /// <summary>Image bytes a block carries: 1024 for XMODEM-1K.</summary>
        public int BlockSize { get; }

        /// <summary>Bytes a block takes on the wire: 1029 for XMODEM-1K.</summary>
        public int WireSize { get { return IsXmodem ? BlockSize + 5 : BlockSize; } }

        /// <summary>The spelling: <c>xmodem-1k</c> or <c>raw:N</c>.</summary>
        public override string ToString() { return IsXmodem ? "xmodem-1k" : "raw:" + BlockSize; }

        /// <summary>Block <paramref name="index"/> (from 0) of an image, as it goes on the wire.</summary>
        /// <param name="image">The whole image.</param>
        /// <param name="index">The block, from 0.</param>
        public byte[] Block(byte[] image, int index)
        {
            if (image == null) throw new ArgumentNullException("image");
            if (index < 0 || (long)index * BlockSize >= image.Length) throw new ArgumentOutOfRangeException("index", index, "not a block of this image");
            int from = index * BlockSize, n = Math.Min(BlockSize, image.Length - from);
            if (!IsXmodem)
            {
                var raw = new byte[BlockSize];
                Buffer.BlockCopy(image, from, raw, 0, n);
                for (int i = n; i < BlockSize; i++) raw[i] = 0xFF;
                return raw;
            }
            var p = new byte[WireSize];
            byte number = (byte)(index + 1);
            p[0] = 0x02;
            p[1] = number;
            p[2] = (byte)~number;
            Buffer.BlockCopy(image, from, p, 3, n);
            for (int i = 3 + n; i < 3 + BlockSize; i++) p[i] = 0x1A;
            ushort crc = Crc16(p, 3, BlockSize);
            p[3 + BlockSize] = (byte)(crc >> 8);
            p[4 + BlockSize] = (byte)crc;
            return p;
        }

        /// <summary>CRC-16/XMODEM: polynomial 0x1021, initial value 0, most significant bit first.</summary>
        /// <param name="b">The bytes.</param>
        /// <param name="at">The first byte.</param>
        /// <param name="n">How many.</param>
        public static ushort Crc16(byte[] b, int at, int n)
        {
            int crc = 0;
            for (int i = at; i < at + n; i++)
            {
                crc ^= b[i] << 8;
                for (int k = 0; k < 8; k++) crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
            }
            return (ushort)crc;
        }
    }

    /// <summary>Where a firmware update stands, reported after the transfer request and after each block.</summary>
    public struct UpdateProgress
    {
        internal UpdateProgress(int block, int blocks, long bytes, long totalBytes)
        {
            Block = block; Blocks = blocks; Bytes = bytes; TotalBytes = totalBytes;
        }

        /// <summary>Blocks acknowledged so far.</summary>
        public int Block { get; }
        /// <summary>Blocks in the image.</summary>
        public int Blocks { get; }
        /// <summary>Image bytes acknowledged so far.</summary>
        public long Bytes { get; }
        /// <summary>The image's size in bytes.</summary>
        public long TotalBytes { get; }
        /// <summary>The share sent, 0 to 100.</summary>
        public int Percent { get { return Blocks == 0 ? 0 : (int)(100L * Block / Blocks); } }
    }
}
