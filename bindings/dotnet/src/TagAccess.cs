using System;
using System.Threading;
using System.Threading.Tasks;
using Pelta.Interop;
using S = Pelta.Interop.SessionNativeMethods;

namespace Pelta
{
    public sealed unsafe partial class Reader
    {
        static readonly TimeSpan accessTime = TimeSpan.FromSeconds(2);

        /// <summary>Reads <paramref name="count"/> words at word <paramref name="address"/> of
        /// <paramref name="bank"/> of the tag the reader singles out.</summary>
        /// <param name="bank">The memory bank.</param>
        /// <param name="address">The first word, 0 to 65535.</param>
        /// <param name="count">Words to read, 1 to 123.</param>
        /// <param name="password">The 4-byte access password; null for zeros.</param>
        /// <param name="air">The air interface.</param>
        /// <param name="timeout">The time allowed for the tag's answer, 2 s unless given.</param>
        /// <param name="ct">Cancels the wait for the tag's answer at once (<see cref="OperationCanceledException"/>).</param>
        /// <returns>The words read and the tag that answered.</returns>
        /// <exception cref="TagException">The tag refused, or no tag answered.</exception>
        public ReadResult ReadTag(Bank bank, int address, int count, byte[] password = null, Air air = Air.Iso, TimeSpan? timeout = null,
                                  CancellationToken ct = default(CancellationToken))
        {
            CheckAir(air);
            ushort at = Address(address);
            if (count < 1 || count > 123) throw new ArgumentOutOfRangeException("count", count, "a read takes 1 to 123 words");
            byte[] pw = Password(password);
            ushort ms = Limit(timeout, accessTime);
            bool iso = air == Air.Iso;
            TagRespRecord rec;
            byte words;
            byte* data = stackalloc byte[246];
            int rc;
            lock (sync)
            {
                IntPtr h = Idle();
                ct.ThrowIfCancellationRequested();
                fixed (byte* p = pw)
                    rc = iso ? S.pelta_iso_read_tag(h, 0, p, (byte)bank, at, (byte)count)
                             : S.pelta_gb_read_tag(h, 0, p, (byte)bank, at, (byte)count);
                Check(rc, iso ? "pelta_iso_read_tag" : "pelta_gb_read_tag", true);
                using (CancelOn(ct))
                    rc = iso ? S.pelta_iso_get_read_tag_resp(h, &rec, &words, data, ms)
                             : S.pelta_gb_get_read_tag_resp(h, &rec, &words, data, ms);
            }
            Check(rc, ct, iso ? "pelta_iso_get_read_tag_resp" : "pelta_gb_get_read_tag_resp", true);
            return new ReadResult(Copy(rec.uii, rec.uii_len), Copy(rec.block, 6), Copy(data, 2 * words));
        }

        /// <summary>Reads words and returns them as bytes, two a word as on the tag; see <see cref="ReadTag"/>.</summary>
        /// <param name="bank">The memory bank.</param>
        /// <param name="address">The first word.</param>
        /// <param name="count">Words to read, 1 to 123.</param>
        /// <param name="password">The access password, or null.</param>
        /// <param name="air">The air interface.</param>
        /// <param name="timeout">The time allowed for the answer.</param>
        /// <param name="ct">Cancels the wait for the tag's answer at once (<see cref="OperationCanceledException"/>).</param>
        public byte[] Read(Bank bank, int address, int count, byte[] password = null, Air air = Air.Iso, TimeSpan? timeout = null,
                           CancellationToken ct = default(CancellationToken))
        {
            return ReadTag(bank, address, count, password, air, timeout, ct).Data;
        }

        /// <summary>Writes <paramref name="data"/> (1 to 123 words, two bytes a word as they go on
        /// the tag) at word <paramref name="address"/> of <paramref name="bank"/>.</summary>
        /// <param name="bank">The memory bank.</param>
        /// <param name="address">The first word.</param>
        /// <param name="data">An even number of 2 to 246 bytes.</param>
        /// <param name="password">The access password, or null.</param>
        /// <param name="air">The air interface.</param>
        /// <param name="timeout">The time allowed for the answer.</param>
        /// <param name="ct">Cancels the wait for the tag's answer at once (<see cref="OperationCanceledException"/>).</param>
        /// <returns>The tag that answered.</returns>
        public TagAccess Write(Bank bank, int address, byte[] data, byte[] password = null, Air air = Air.Iso, TimeSpan? timeout = null,
                               CancellationToken ct = default(CancellationToken))
        {
            CheckAir(air);
            ushort at = Address(address);
            if (data == null) throw new ArgumentNullException("data");
            if (data.Length % 2 != 0 || data.Length < 2 || data.Length > 246)
                throw new ArgumentException("a write takes 1 to 123 words (an even number of 2 to 246 bytes), not " + data.Length + " bytes", "data");
            byte[] pw = Password(password);
            ushort ms = Limit(timeout, accessTime);
            bool iso = air == Air.Iso;
            return Access(iso, iso ? Codes.PELTA_CMD_ISO_WRITE : Codes.PELTA_CMD_GB_WRITE, ms, iso ? "pelta_iso_write_tag" : "pelta_gb_write_tag", h =>
            {
                fixed (byte* p = pw)
                fixed (byte* d = data)
                    return iso ? S.pelta_iso_write_tag(h, 0, p, (byte)bank, at, (byte)(data.Length / 2), d)
                               : S.pelta_gb_write_tag(h, 0, p, (byte)bank, at, (byte)(data.Length / 2), d);
            }, ct);
        }

        /// <summary>Locks or unlocks an area of the tag the reader singles out.</summary>
        /// <param name="area">The area: the first lock byte.</param>
        /// <param name="action">The action: the second lock byte. <see cref="LockAction.Permalock"/> cannot be undone.</param>
        /// <param name="password">The access password, or null.</param>
        /// <param name="air">The air interface.</param>
        /// <param name="gbSecurity">The third lock byte of a GB/T 29768 lock (its security-mode configuration); 0 unless given. Ignored under ISO.</param>
        /// <param name="timeout">The time allowed for the answer.</param>
        /// <param name="ct">Cancels the wait for the tag's answer at once (<see cref="OperationCanceledException"/>).</param>
        /// <returns>The tag that answered.</returns>
        public TagAccess Lock(LockArea area, LockAction action, byte[] password = null, Air air = Air.Iso, byte gbSecurity = 0,
                              TimeSpan? timeout = null, CancellationToken ct = default(CancellationToken))
        {
            CheckAir(air);
            if (!Enum.IsDefined(typeof(LockArea), area)) throw new ArgumentOutOfRangeException("area", area, "a LockArea");
            if (!Enum.IsDefined(typeof(LockAction), action)) throw new ArgumentOutOfRangeException("action", action, "a LockAction");
            byte[] pw = Password(password);
            ushort ms = Limit(timeout, accessTime);
            bool iso = air == Air.Iso;
            return Access(iso, iso ? Codes.PELTA_CMD_ISO_LOCK : Codes.PELTA_CMD_GB_LOCK, ms, iso ? "pelta_iso_lock_tag" : "pelta_gb_lock_tag", h =>
            {
                fixed (byte* p = pw)
                    return iso ? S.pelta_iso_lock_tag(h, p, (byte)area, (byte)action)
                               : S.pelta_gb_lock_tag(h, p, (byte)area, (byte)action, gbSecurity);
            }, ct);
        }

        /// <summary>Kills the tag the reader singles out. This cannot be undone.</summary>
        /// <param name="killPassword">The tag's 4-byte kill password.</param>
        /// <param name="air">The air interface.</param>
        /// <param name="timeout">The time allowed for the answer.</param>
        /// <param name="ct">Cancels the wait for the tag's answer at once (<see cref="OperationCanceledException"/>).</param>
        /// <returns>The tag that answered.</returns>
        public TagAccess Kill(byte[] killPassword, Air air = Air.Iso, TimeSpan? timeout = null, CancellationToken ct = default(CancellationToken))
        {
            CheckAir(air);
            if (killPassword == null) throw new ArgumentNullException("killPassword");
            byte[] pw = Password(killPassword, "killPassword");
            ushort ms = Limit(timeout, accessTime);
            bool iso = air == Air.Iso;
            return Access(iso, iso ? Codes.PELTA_CMD_ISO_KILL : Codes.PELTA_CMD_GB_KILL, ms, iso ? "pelta_iso_kill_tag" : "pelta_gb_kill_tag", h =>
            {
                fixed (byte* p = pw)
                    return iso ? S.pelta_iso_kill_tag(h, p) : S.pelta_gb_kill_tag(h, p);
            }, ct);
        }

        delegate int Starter(IntPtr session);

        // A tag access: the starter, then the access reply of its command code, under one lock.
        TagAccess Access(bool iso, int code, ushort ms, string starter, Starter start, CancellationToken ct)
        {
            TagRespRecord rec;
            int rc;
            lock (sync)
            {
                IntPtr h = Idle();
                ct.ThrowIfCancellationRequested();
                Check(start(h), starter, true);
                using (CancelOn(ct))
                    rc = S.pelta_get_tag_resp(h, (ushort)code, &rec, ms);
            }
            Check(rc, ct, "pelta_get_tag_resp", true);
            return new TagAccess(Copy(rec.uii, rec.uii_len), Copy(rec.block, 6));
        }

        /// <summary><see cref="ReadTag"/> on the thread pool.</summary>
        /// <param name="bank">The memory bank.</param>
        /// <param name="address">The first word.</param>
        /// <param name="count">Words to read.</param>
        /// <param name="password">The access password, or null.</param>
        /// <param name="air">The air interface.</param>
        /// <param name="timeout">The time allowed for the answer.</param>
        /// <param name="ct">Cancels the wait for the tag's answer.</param>
        public Task<ReadResult> ReadTagAsync(Bank bank, int address, int count, byte[] password = null, Air air = Air.Iso, TimeSpan? timeout = null,
                                             CancellationToken ct = default(CancellationToken))
        {
            return Task.Run(() => ReadTag(bank, address, count, password, air, timeout, ct), ct);
        }

        /// <summary><see cref="Write"/> on the thread pool.</summary>
        /// <param name="bank">The memory bank.</param>
        /// <param name="address">The first word.</param>
        /// <param name="data">The words to write.</param>
        /// <param name="password">The access password, or null.</param>
        /// <param name="air">The air interface.</param>
        /// <param name="timeout">The time allowed for the answer.</param>
        /// <param name="ct">Cancels the wait for the tag's answer.</param>
        public Task<TagAccess> WriteAsync(Bank bank, int address, byte[] data, byte[] password = null, Air air = Air.Iso, TimeSpan? timeout = null,
                                          CancellationToken ct = default(CancellationToken))
        {
            return Task.Run(() => Write(bank, address, data, password, air, timeout, ct), ct);
        }

        /// <summary><see cref="Lock"/> on the thread pool.</summary>
        /// <param name="area">The area.</param>
        /// <param name="action">The action.</param>
        /// <param name="password">The access password, or null.</param>
        /// <param name="air">The air interface.</param>
        /// <param name="gbSecurity">The third lock byte of a GB lock.</param>
        /// <param name="timeout">The time allowed for the answer.</param>
        /// <param name="ct">Cancels the wait for the tag's answer.</param>
        public Task<TagAccess> LockAsync(LockArea area, LockAction action, byte[] password = null, Air air = Air.Iso, byte gbSecurity = 0,
                                         TimeSpan? timeout = null, CancellationToken ct = default(CancellationToken))
        {
            return Task.Run(() => Lock(area, action, password, air, gbSecurity, timeout, ct), ct);
        }

        /// <summary><see cref="Kill"/> on the thread pool.</summary>
        /// <param name="killPassword">The kill password.</param>
        /// <param name="air">The air interface.</param>
        /// <param name="timeout">The time allowed for the answer.</param>
        /// <param name="ct">Cancels the wait for the tag's answer.</param>
        public Task<TagAccess> KillAsync(byte[] killPassword, Air air = Air.Iso, TimeSpan? timeout = null, CancellationToken ct = default(CancellationToken))
        {
            return Task.Run(() => Kill(killPassword, air, timeout, ct), ct);
        }
    }
}
