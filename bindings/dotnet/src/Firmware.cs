using System;
using System.Diagnostics;
using System.IO;
using System.Threading;
using System.Threading.Tasks;
using Pelta.Interop;
using S = Pelta.Interop.SessionNativeMethods;

namespace Pelta
{
    public sealed unsafe partial class Reader
    {
        const byte UpdateBegin = 0x01, UpdateAbort = 0x02, UpdateAwaitC = 0xC0, UpdateBlock = 0xC1;
        const byte ReportProgress = 0x10, ReportResult = 0x11;
        const ushort StepMs = 10000;      // a framed step, or one block with its NAK repeats
        const ushort SliceMs = 200;       // the waits for 'C' and for reports, so that cancellation is seen
        const int ReportMs = 10000;       // the reader's silence allowed between two reports
        const int ReadyMs = 10000;        // the reader's silence allowed before its 'C'

        /// <summary>
        /// Updates the reader's firmware: the begin step with the block count, the reader's
        /// transfer request ('C'), every block (NAKs are answered by sending the block again), then
        /// the reader's reports until its result. A failure or a cancellation aborts the update on
        /// the reader before this throws. A final report with a non-zero value, the reader's own
        /// end of a failed update, throws with no abort sent.
        /// </summary>
        /// <param name="image">The firmware image, read to its end before anything is sent.</param>
        /// <param name="progress">Told after the transfer request and after each block, or null.</param>
        /// <param name="ct">Cancels the update at once, in a block's NAK loop or a wait included.</param>
        /// <param name="format">The block format: <see cref="UpdateFormat.Xmodem1K"/> unless given
        /// (see <see cref="UpdateFormat.Parse"/> for "xmodem-1k", "raw" and "raw:N").</param>
        /// <exception cref="ArgumentException">The image is empty, or needs more than 65535 blocks.</exception>
        /// <exception cref="ReaderStatusException">The reader refused the update, or its final report has a non-zero
        /// value (the exception's <see cref="ReaderStatusException.Status"/>): the firmware was not installed.</exception>
        /// <exception cref="OperationCanceledException">Cancelled; the update was aborted.</exception>
        public void UpdateFirmware(Stream image, IProgress<UpdateProgress> progress = null, CancellationToken ct = default(CancellationToken),
                                   UpdateFormat format = null)
        {
            if (image == null) throw new ArgumentNullException("image");
            format = format ?? UpdateFormat.Xmodem1K;
            byte[] data;
            using (var buffer = new MemoryStream())
            {
                image.CopyTo(buffer);
                data = buffer.ToArray();
            }
            if (data.Length == 0) throw new ArgumentException("the firmware image is empty", "image");
            long count = (data.Length + (long)format.BlockSize - 1) / format.BlockSize;
            if (count > 0xFFFF)
                throw new ArgumentException("the image needs " + count + " blocks of " + format.BlockSize + " bytes; an update carries at most 65535", "image");
            int blocks = (int)count;
            var begin = new byte[] { (byte)(blocks >> 8), (byte)blocks };
            lock (sync)
            {
                IntPtr h = Idle();
                fixed (byte* p = begin)
                    Check(S.pelta_grl_update(h, UpdateBegin, 2, p, StepMs), ct, "pelta_grl_update", false, "beginning the update");
                int sent = 0;
                byte code, value;
                var cancel = CancelOn(ct);   // a cancellation ends a block's NAK loop or a wait at once
                try
                {
                    var clock = Stopwatch.StartNew();
                    while (Waiting(S.pelta_grl_update(h, UpdateAwaitC, 0, null, SliceMs), clock, ReadyMs, ct, "pelta_grl_update", "waiting for the reader's transfer request"))
                        ;
                    if (progress != null) progress.Report(new UpdateProgress(0, blocks, 0, data.Length));
                    for (int i = 0; i < blocks; i++)
                    {
                        ct.ThrowIfCancellationRequested();
                        byte[] block = format.Block(data, i);
                        fixed (byte* p = block)
                            Check(S.pelta_grl_update(h, UpdateBlock, (ushort)block.Length, p, StepMs), ct, "pelta_grl_update", false,
                                  "block " + (i + 1) + " of " + blocks + " (" + format + ")");
                        sent = i + 1;
                        if (progress != null)
                            progress.Report(new UpdateProgress(sent, blocks, Math.Min((long)sent * format.BlockSize, data.Length), data.Length));
                    }
                    do
                    {
                        clock.Restart();
                        while (Waiting(S.pelta_grl_recv_update(h, &code, &value, SliceMs), clock, ReportMs, ct, "pelta_grl_recv_update", "awaiting the reader's update report"))
                            ;
                    } while (code == ReportProgress);
                }
                catch
                {
                    // Tells the reader to drop the update (not cut short itself); its own failure
                    // matters less than the one reported.
                    cancel.Dispose();
                    S.pelta_grl_update(h, UpdateAbort, 0, null, 2000);
                    throw;
                }
                finally
                {
                    cancel.Dispose();
                }
                // The collector accepts only the progress and the final report, so the loop ended
                // on the final one. Its value is the result: the reader has ended the update,
                // and there is nothing to abort.
                if (code != ReportResult || value != 0)
                    throw new ReaderStatusException(value != 0 ? value : Codes.RC_BAD_REPLY, "pelta_grl_recv_update",
                                                    "installing the firmware: the reader's final report has the value " + value +
                                                    ", so the firmware was not installed", value);
            }
        }

        // One short wait of a longer one: true to wait again (nothing yet, time left, not cancelled).
        bool Waiting(int rc, Stopwatch clock, int totalMs, CancellationToken ct, string function, string what)
        {
            if (rc == Codes.RC_TIMEOUT && clock.ElapsedMilliseconds < totalMs)
            {
                ct.ThrowIfCancellationRequested();
                return true;
            }
            Check(rc, ct, function, false, what);
            return false;
        }

        /// <summary><see cref="UpdateFirmware"/> on the thread pool.</summary>
        /// <param name="image">The firmware image.</param>
        /// <param name="progress">Told after each block, or null. A <see cref="Progress{T}"/> made on
        /// a UI thread reports there.</param>
        /// <param name="ct">Cancels and aborts the update.</param>
        /// <param name="format">The block format, XMODEM-1K unless given.</param>
        public Task UpdateFirmwareAsync(Stream image, IProgress<UpdateProgress> progress = null, CancellationToken ct = default(CancellationToken),
                                        UpdateFormat format = null)
        {
            return Task.Run(() => UpdateFirmware(image, progress, ct, format));
        }
    }
}
