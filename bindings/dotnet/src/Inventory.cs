using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Threading;
using Pelta.Interop;
using S = Pelta.Interop.SessionNativeMethods;

namespace Pelta
{
    public sealed unsafe partial class Reader
    {
        const ushort CollectMs = 200;   // one collector call of an inventory: a time-out means "no tag yet"
        const int Burst = 256;          // reports taken by one collector call at most
        const int MaxUii = 243;         // the room of TagUiiRecord.uii

        // What Inventory() returns: each enumeration is a run of its own, started by its first MoveNext.
        sealed class InventoryRun : IEnumerable<TagReport>
        {
            internal readonly Reader Reader;
            internal readonly bool Iso;
            internal readonly byte Option;
            internal readonly uint Parameter;
            internal readonly CancellationToken Ct;

            internal InventoryRun(Reader reader, bool iso, byte option, uint parameter, CancellationToken ct)
            {
                Reader = reader;
                Iso = iso;
                Option = option;
                Parameter = parameter;
                Ct = ct;
            }

            public IEnumerator<TagReport> GetEnumerator() { return new InventoryEnumerator(this); }

            IEnumerator IEnumerable.GetEnumerator() { return GetEnumerator(); }
        }

        // One run of an inventory. A burst of reports is taken by one collector call into a block of
        // records outside the managed heap, allocated once for the run; each MoveNext then makes one
        // TagReport from the next record, with no call into the library and nothing allocated but
        // the TagReport and its UII array. The enumerator is the run's token in `inventory`.
        sealed class InventoryEnumerator : IEnumerator<TagReport>
        {
            const int NotStarted = 0, Running = 1, Ended = 2;

            readonly InventoryRun run;
            readonly Reader reader;
            readonly bool iso;
            readonly CancellationToken ct;
            CancellationTokenRegistration cancel;
            TagUiiRecord* records;   // the run's records while it runs, else null
            int count;               // records of the last burst
            int next;                // the next of them to report
            int state;
            TagReport current;

            // The reader, the air and the token are read at every report: kept here, not behind `run`.
            internal InventoryEnumerator(InventoryRun run)
            {
                this.run = run;
                reader = run.Reader;
                iso = run.Iso;
                ct = run.Ct;
            }

            // An enumerator that is dropped unfinished is collected once its Reader lets go of it
            // (at the Reader's Dispose): its records are freed then.
            ~InventoryEnumerator()
            {
                if (records != null) Marshal.FreeHGlobal((IntPtr)records);
            }

            public TagReport Current { get { return current; } }

            object IEnumerator.Current { get { return current; } }

            public bool MoveNext()
            {
                if (next < count && !ct.IsCancellationRequested)
                {
                    current = Report(records + next++, iso);
                    return true;
                }
                return Collect();
            }

            // Takes the next burst and reports its first record; a cancellation, a failure or the
            // end of a finite inventory ends the run.
            bool Collect()
            {
                if (state == Ended) return false;
                try
                {
                    if (state == NotStarted) Start();
                    while (true)
                    {
                        ct.ThrowIfCancellationRequested();
                        count = next = 0;
                        uint n = 0;
                        int rc;
                        lock (reader.sync)
                        {
                            reader.CheckIdle(this);
                            rc = iso ? S.pelta_iso_get_tag_uiis(reader.session, records, Burst, &n, CollectMs)
                                     : S.pelta_gb_get_tag_uiis(reader.session, records, Burst, &n, CollectMs);
                        }
                        if (rc == Codes.RC_OK && n > 0)
                        {
                            count = (int)Math.Min(n, (uint)Burst);
                            next = 1;
                            current = Report(records, iso);
                            return true;
                        }
                        if (rc == Codes.RC_OK || rc == Codes.RC_TIMEOUT || rc == Codes.RC_BAD_REPLY) continue;   // a garbled report is passed over
                        if (rc == SessionCodes.PELTA_CANCELLED && ct.IsCancellationRequested) continue;       // thrown at the loop's top
                        if (rc == SessionCodes.PELTA_CANCELLED && reader.disposing)
                            throw new ObjectDisposedException("Reader", "the Reader (" + reader.Link + ") was disposed during the inventory");
                        if (rc == Codes.RC_DEVICE_STATUS_22)                                                  // a finite inventory has run all its rounds
                        {
                            End(true);
                            return false;
                        }
                        throw PeltaException.For(rc, iso ? "pelta_iso_get_tag_uiis" : "pelta_gb_get_tag_uiis");
                    }
                }
                catch
                {
                    End(false);
                    throw;
                }
            }

            void Start()
            {
                state = Running;
                records = (TagUiiRecord*)Marshal.AllocHGlobal(Burst * TagUiiRecord.CSize);
                cancel = reader.CancelOn(ct);   // a cancellation ends the collector's wait at once
                reader.StartInventory(this, iso, run.Option, run.Parameter);
            }

            // Stops the reader's inventory and frees the records. The stop's failure is reported
            // after a finite inventory's end and after a cancellation, not over a collector's
            // failure and not when the enumeration is left early.
            void End(bool completed)
            {
                if (state != Running)
                {
                    state = Ended;
                    return;
                }
                state = Ended;
                count = next = 0;
                try
                {
                    cancel.Dispose();   // the stop itself is not cut short
                    reader.StopInventory(this, iso, !completed && !ct.IsCancellationRequested);
                }
                finally
                {
                    Marshal.FreeHGlobal((IntPtr)records);
                    records = null;
                    GC.SuppressFinalize(this);
                }
            }

            public void Dispose() { End(false); }

            public void Reset() { throw new NotSupportedException("an inventory cannot be rewound: enumerate Inventory() again"); }

            static TagReport Report(TagUiiRecord* rec, bool iso)
            {
                byte* b = rec->block;
                ulong block = (ulong)b[0] | (ulong)b[1] << 8 | (ulong)b[2] << 16 | (ulong)b[3] << 24 | (ulong)b[4] << 32 | (ulong)b[5] << 40;
                int n = rec->uii_len;
                if (n > MaxUii) n = MaxUii;
                var uii = new byte[n];
                fixed (byte* to = uii)
                {
                    // Four bytes a step (x86, x64 and ARM load them unaligned), then the rest.
                    byte* from = rec->uii;
                    int k = 0;
                    for (; k + 4 <= n; k += 4) *(uint*)(to + k) = *(uint*)(from + k);
                    for (; k < n; k++) to[k] = from[k];
                }
                return new TagReport(uii, rec->first, rec->second, block, iso);
            }
        }
    }
}
