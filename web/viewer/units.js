// A channel's units: what one sample unit stands for, a factor and a unit's name ("0.5 µV"), or
// the samples as they are. Values, ranges and scales are said in them; exports never change.

// The sizes a factor may have: values are said to 12 decimals at most, so a smaller factor
// would say every sample as 0, and a larger one says them in powers of ten.
const smallestFactor = 1e-12;
const largestFactor = 1e12;

export class Units {
  constructor(channels) {
    // Each channel's { factor, unit, decimals }, or null for sample units.
    this.of = new Array(channels).fill(null);
  }

  // Sets channel `channel`'s units from a typed factor ("0.5", "1e-3") and a unit's name; a
  // factor that is empty with no name goes back to sample units. Returns the problem, or ''.
  set(channel, factorText, unit) {
    const typed = factorText.trim();
    const name = unit.trim();
    if (typed === '' && name === '') {
      this.of[channel] = null;
      return '';
    }
    const factor = Number(typed);
    if (typed === '' || !Number.isFinite(factor) || factor === 0) return 'the factor is not a number other than 0';
    if (Math.abs(factor) < smallestFactor || Math.abs(factor) > largestFactor) return 'the factor is not between 1e-12 and 1e12 in size; a unit of another size (nV rather than V) brings it within';
    if (name.length > 16) return 'the unit\'s name is longer than 16 characters';
    this.of[channel] = { factor, unit: name, decimals: decimalsOf(typed), text: typed };
    return '';
  }

  // A sample of `value` units of channel `channel`, in its units: "240", "120.0 µV".
  format(channel, value) {
    const units = this.of[channel];
    if (!units) return String(value);
    return fixed(value * units.factor, units.decimals) + (units.unit ? ' ' + units.unit : '');
  }

  // A value already in the channel's units (a scale's tick), with `decimals` decimals.
  formatScaled(channel, value, decimals) {
    const units = this.of[channel];
    return fixed(value, decimals) + (units?.unit ? ' ' + units.unit : '');
  }

  factorOf(channel) {
    return this.of[channel]?.factor ?? 1;
  }

  // What one sample unit is: "0.5 µV", or "" for sample units.
  describe(channel) {
    const units = this.of[channel];
    return units ? units.text + (units.unit ? ' ' + units.unit : '') : '';
  }

  // What to keep: { channel: [factor text, unit] } for channels with units.
  saved() {
    return Object.fromEntries(this.of.map((units, channel) => [channel, units && [units.text, units.unit]]).filter(([, kept]) => kept));
  }

  restore(saved) {
    for (const [channel, [factor, unit]] of Object.entries(saved ?? {})) {
      if (Number(channel) < this.of.length && typeof factor === 'string' && typeof unit === 'string') this.set(Number(channel), factor, unit);
    }
  }
}

// The decimals a factor's product with a whole number needs: those of the factor as typed.
function decimalsOf(text) {
  const [mantissa, exponent = '0'] = text.toLowerCase().split('e');
  const decimals = (mantissa.split('.')[1] ?? '').length - Number(exponent);
  return Math.min(12, Math.max(0, decimals));
}

function fixed(value, decimals) {
  // No "-0"; toFixed takes 0 to 100 decimals.
  const digits = Number.isFinite(decimals) ? Math.min(20, Math.max(0, Math.floor(decimals))) : 0;
  return (Object.is(value, -0) ? 0 : value).toFixed(digits).replace(/^-(0\.?0*)$/, '$1');
}
