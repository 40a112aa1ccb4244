// Firmware updates against the emulator: both block formats, NAKs, progress, cancellation.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Threading;

namespace Pelta.Tests
{
    // Reports on the caller's thread, in order (Progress<T> posts to the thread pool).
    sealed class Recorder : IProgress<UpdateProgress>
    {
        public readonly List<UpdateProgress> Seen = new List<UpdateProgress>();
        public Action<UpdateProgress> Then;
        public void Report(UpdateProgress p) { Seen.Add(p); if (Then != null) Then(p); }
    }

    [Suite("update")]
    static class UpdateTests
    {
        static MemoryStream Image(int n)
        {
            var b = new byte[n];
            new Random(n).NextBytes(b);
            return new MemoryStream(b);
        }

        public static void Xmodem1KWithNaksAndProgress()
        {
            // The emulator checks each packet's header, number and CRC; attempts 2 and 3 it refuses anyway.
            using (var sim = Emulator.Tcp("--update-format xmodem-1k --nak 2,3 --verbose"))
            using (var r = Sim.Open(sim))
            {
                var progress = new Recorder();
                r.UpdateFirmware(Image(5000), progress);
                Assert.Equal("0 1 2 3 4 5", string.Join(" ", progress.Seen.Select(p => p.Block)), "blocks reported");
                Assert.True(progress.Seen.All(p => p.Blocks == 5 && p.TotalBytes == 5000), "totals");
                Assert.Equal(5000L, progress.Seen.Last().Bytes, "bytes at the end");
                Assert.Equal(100, progress.Seen.Last().Percent, "percent at the end");
                Sim.WaitFor(sim, "< BD 00 12 03 01 00 05");   // the begin step with 5 blocks
                r.GetStatus();
            }
        }

        public static void XmodemPackets()
        {
            var image = Enumerable.Range(0, 1500).Select(i => (byte)i).ToArray();
            var f = UpdateFormat.Parse("xmodem-1k");
            Assert.True(f == UpdateFormat.Xmodem1K && f.WireSize == 1029, "xmodem-1k");
            // CRC-16/XMODEM of "123456789" is 0x31C3.
            Assert.Equal((ushort)0x31C3, UpdateFormat.Crc16(System.Text.Encoding.ASCII.GetBytes("123456789"), 0, 9), "check value");
            var second = f.Block(image, 1);
            Assert.Bytes(new byte[] { 0x02, 0x02, 0xFD }, second.Take(3).ToArray(), "STX, block 2, complement");
            Assert.Bytes(image.Skip(1024).ToArray(), second.Skip(3).Take(476).ToArray(), "data");
            Assert.True(second.Skip(3 + 476).Take(1024 - 476).All(b => b == 0x1A), "padded with 0x1A");
            ushort crc = UpdateFormat.Crc16(second, 3, 1024);
            Assert.Bytes(new[] { (byte)(crc >> 8), (byte)crc }, second.Skip(1027).ToArray(), "CRC high byte first");
            Assert.Equal(0x01, (int)f.Block(new byte[300 * 1024], 256)[1], "block numbers wrap modulo 256");
            Assert.Equal(100, UpdateFormat.Parse("raw:100").Block(image, 14).Length, "raw:100");
            Assert.Equal(128, UpdateFormat.Parse("raw").BlockSize, "raw is 128 bytes");
            var last = UpdateFormat.Raw(128).Block(image, 11);
            Assert.True(last.Skip(1500 - 1408).All(b => b == 0xFF), "the last raw block padded with 0xFF");
        }

        public static void RawBlocksAsync()
        {
            using (var sim = Emulator.Tcp("--update-format raw:128 --nak 1"))
            using (var r = Sim.Open(sim))
            {
                var progress = new Recorder();
                r.UpdateFirmwareAsync(Image(1000), progress, default(CancellationToken), UpdateFormat.Parse("raw:128")).Wait();
                Assert.Equal(8, progress.Seen.Last().Block, "raw blocks of 128 bytes");
            }
        }

        public static void CancelledAtABlockAborts()
        {
            using (var sim = Emulator.Tcp("--verbose"))
            using (var r = Sim.Open(sim))
            using (var cts = new CancellationTokenSource())
            {
                var progress = new Recorder { Then = p => { if (p.Block == 2) cts.Cancel(); } };
                Assert.Throws<OperationCanceledException>(() => r.UpdateFirmware(Image(10000), progress, cts.Token), "a cancelled update");
                Assert.Equal(2, progress.Seen.Last().Block, "blocks sent before the cancellation");
                Sim.WaitFor(sim, "< BD 00 12 01 02");         // the abort
                r.GetStatus();
            }
        }

        public static void AFailedResultThrowsWithNoAbort()
        {
            // The reader ends the update itself with its final report: a non-zero value is its
            // failure, and no abort step follows the acknowledgement.
            using (var sim = Emulator.Tcp("--update-result 7 --verbose"))
            using (var r = Sim.Open(sim))
            {
                var e = Assert.Throws<ReaderStatusException>(() => r.UpdateFirmware(Image(3000)), "a failed result");
                Assert.Equal((byte)7, e.Status, "the final report's value");
                Sim.WaitFor(sim, "> BD 00 12 02 11 07");   // the final report
                Assert.Equal(r.GetStatus(), r.GetStatus(), "the link works after");
                Sim.WaitFor(sim, "< BD 00 02", 2);         // the status requests, which an abort would come before
                Assert.Equal(0, Sim.Lines(sim, "< BD 00 12 01 02").Length, "abort steps sent");
            }
        }

        public static void RefusedBegin()
        {
            using (var sim = Emulator.Tcp("--fault status:cmd=0x0012,value=0x01"))
            using (var r = Sim.Open(sim))
            {
                var e = Assert.Throws<ReaderStatusException>(() => r.UpdateFirmware(Image(10)), "a refused begin");
                Assert.Equal((byte)1, e.Status, "the begin step's status");
            }
        }
    }
}
